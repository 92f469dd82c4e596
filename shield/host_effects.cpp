/*
 * Carries out the host changes of a start, a stop or an exit as separate steps over the shared
 * runtime state and the proxy settings. The recorded core sits behind a lock that each step takes
 * and releases by itself, so no step may be called while that lock is held. The restores turn a
 * failed result into an ordinary outcome, so a caller can run several in a row and join them with
 * add_restore.
 */
#include "shield/host_effects.h"

#include "hostnet/env_guard.h"
#include "hostnet/system_proxy.h"
#include "hostnet/terminal_proxy.h"
#include "shield/mihomo_process.h"
#include "shield/shield_status.h"

namespace quillon {

void store_message(AppRuntimeState& state, std::string message, std::vector<std::string> problems) {
  // Each lock is released at the end of its own if, so the two are never held together. A lock
  // that fails leaves that one value as it was.
  if (auto held = state.last_message.lock()) **held = std::move(message);
  if (auto held = state.shield_problems.lock()) **held = std::move(problems);
  state.chain_broken = false;
}

std::string and_then(const std::string& sentence) { return sentence.empty() ? sentence : " · " + sentence; }

void add_restore(RestoreOutcome& into, RestoreOutcome more) {
  // "A" and "B" give "A · B"; an empty second sentence leaves "A", though its problems are still
  // appended.
  into.sentence += and_then(more.sentence);
  into.problems.insert(into.problems.end(), std::make_move_iterator(more.problems.begin()),
                       std::make_move_iterator(more.problems.end()));
}

Status record_core(AppRuntimeState& state, platform::ProcessHandle core) {
  auto slot = state.mihomo_process.lock();
  if (!slot) {
    core->terminate_and_wait();
    return fail(slot.error());
  }
  // A core still in the slot is ended and waited for before the new handle takes its place; an
  // empty slot makes this do nothing.
  stop_mihomo(**slot);
  **slot = std::move(core);
  return {};
}

Status shield_teardown(AppRuntimeState& state) {
  auto slot = state.mihomo_process.lock();
  if (!slot) return fail(slot.error());
  stop_mihomo(**slot);
  return {};
}

Result<std::string> take_over(AppContext& ctx, const std::filesystem::path& runtime) {
  if (!ctx.services.system_proxy) return fail("系统代理设置不可用");
  return take_over_system_proxy(*ctx.services.system_proxy, runtime, kMixedPort);
}

RestoreOutcome restore_proxy(AppContext& ctx, const std::filesystem::path& runtime) {
  auto restored = ctx.services.system_proxy ? restore_system_proxy(*ctx.services.system_proxy, runtime, kMixedPort)
                                            : Result<std::string>(fail("系统代理设置不可用"));
  if (restored) return {*restored, {}};
  std::string folded = "系统代理恢复提示：" + restored.error();
  return {folded, {folded}};
}

namespace {
TerminalProxySeams terminal_seams(AppContext& ctx) {
  return {ctx.services.session_environment, claude_settings_file_in(ctx.services.user_home)};
}
}  // namespace

Result<std::string> take_over_terminals(AppContext& ctx, const std::filesystem::path& runtime) {
  return take_over_terminal_proxy(terminal_seams(ctx), runtime, kMixedPort);
}

RestoreOutcome restore_terminals(AppContext& ctx, const std::filesystem::path& runtime) {
  auto restored = restore_terminal_proxy(terminal_seams(ctx), runtime, kMixedPort);
  if (restored) return {*restored, {}};
  std::string folded = "终端代理恢复提示：" + restored.error();
  return {folded, {folded}};
}

RestoreOutcome restore_environment(AppContext& ctx, const std::filesystem::path& runtime) {
  auto seams = env_guard_seams(ctx.services);
  // Seams that could not be built become the same kind of failure as a restore that did not work,
  // so both are folded below.
  auto restored = seams ? restore_env_guard(*seams, runtime) : Result<EnvGuardStatus>(fail(seams.error()));
  // Unlike the proxy restores, a restore that succeeded can still bring problems of its own.
  if (restored) return {restored->detail, restored->problems};
  std::string folded = "环境还原提示：" + restored.error();
  return {folded, {folded}};
}

}  // namespace quillon
