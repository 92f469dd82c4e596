/*
 * Reports, installs and cancels the proxy core, with disk and network work moved off the event
 * loop by run_blocking. One locked record, core_download, carries the progress and also acts as
 * the claim that allows a single install at a time. An install claims it, reports into it while
 * working and releases it in end_download whatever the result. Cancelling only signals the stop
 * token; the running install then ends by itself.
 */
#include "app/commands/commands.h"

#include "localvpn/local_vpn_detection.h"
#include "profile/store.h"
#include "shield/core_install.h"
#include "shield/core_status.h"

namespace quillon {
namespace {

constexpr std::string_view kAlreadyDownloading = "mihomo 内核正在下载中，请等待完成或先取消。";

// Replaces the whole record, the running flag included, so begin_download's check sees what the
// installer reported last.
void record_progress(AppContext& ctx, const CoreDownloadProgress& progress) {
  if (auto held = ctx.state.core_download.lock()) **held = progress;
}

CoreDownloadProgress current_progress(AppContext& ctx) {
  auto held = ctx.state.core_download.lock();
  return held ? **held : CoreDownloadProgress{};
}

bool core_running(AppContext& ctx) {
  auto held = ctx.state.mihomo_process.lock();
  return !held || **held != nullptr;  // a damaged lock cannot tell: treat the core as running
}

// Marks a download as begun, unless one already runs.
Status begin_download(AppContext& ctx) {
  // The check and the claim happen under one hold of the lock; two installs starting together
  // cannot both pass.
  auto held = ctx.state.core_download.lock();
  if (!held) return fail(held.error());
  if ((*held)->running) return fail(std::string(kAlreadyDownloading));
  **held = CoreDownloadProgress{};
  (*held)->phase = "listing";
  (*held)->running = true;
  return {};
}

// Success wins over a late cancel: a finished install is "done" even if a stop was requested,
// while an error is "cancelled" with a stop request and "failed" without one.
void end_download(AppContext& ctx, const Result<CoreInstallOutcome>& outcome, const std::stop_token& token) {
  auto held = ctx.state.core_download.lock();
  if (!held) return;
  (*held)->running = false;
  (*held)->phase = outcome ? "done" : token.stop_requested() ? "cancelled" : "failed";
  (*held)->error = outcome ? std::string() : outcome.error();
}

// Blocks until the install ends, so it is called through run_blocking. The local VPN detection
// comes first because the download's proxy is chosen from it.
Result<CoreInstallOutcome> download_and_install(AppContext& ctx, const std::stop_token& token) {
  const LocalVpnDetection detection = detect_local_vpn(runtime_dir(), ctx.services);
  CoreInstallRequest request;
  request.places = current_mihomo_places();
  request.outside = ctx.services.outside;
  request.proxy = download_proxy_for(detection);
  request.cancelled = token;
  request.report = [&ctx](const CoreDownloadProgress& progress) { record_progress(ctx, progress); };
  request.core_running = [&ctx] { return core_running(ctx); };
  return install_proxy_core(request);
}

Json status_json(AppContext& ctx, ProxyCoreStatus status) {
  status.download = current_progress(ctx);
  return Json(status);
}

}  // namespace

void register_core_commands(CommandTable& table) {
  table.add_task<>("get_proxy_core_status", {}, [](AppContext& ctx) -> asio::awaitable<Result<Json>> {
    auto status = co_await ctx.runtime.run_blocking([] { return read_proxy_core_status(current_mihomo_places()); });
    if (!status) co_return fail(status.error());
    co_return status_json(ctx, std::move(*status));
  });
  table.add_task<>("install_proxy_core", {}, [](AppContext& ctx) -> asio::awaitable<Result<Json>> {
    // Taken before the claim, so the token already exists when others can first see the download
    // as running.
    const std::stop_token token = ctx.state.core_download_work.token();
    if (auto begun = begin_download(ctx); !begun) co_return fail(begun.error());
    // ctx and token may be captured by reference because the coroutine is suspended here until the
    // work has ended.
    auto result = co_await ctx.runtime.run_blocking([&ctx, &token] { return download_and_install(ctx, token); });
    // Comes before the error check: leaving running set after a failure would make every later
    // install be refused.
    end_download(ctx, result, token);
    if (!result) co_return fail(result.error());
    auto status = co_await ctx.runtime.run_blocking([] { return read_proxy_core_status(current_mihomo_places()); });
    if (!status) co_return fail(status.error());
    co_return status_json(ctx, std::move(*status));
  });
  table.add_event_loop<>("cancel_proxy_core_install", {}, [](AppContext& ctx) -> Result<Json> {
    // Returns without waiting, so the progress answered here can still say running.
    ctx.state.core_download_work.cancel_all();
    return Json(current_progress(ctx));
  });
}

}  // namespace quillon
