/*
 * Hardens the browsers' WebRTC policy, moves the system time zone to the ISP's zone, and puts both
 * back on request. An apply looks up the zone, writes the prior state to the backup in the runtime
 * folder, changes the policies and then the zone, and saves the backup again with the outcome. A
 * restore works from that backup and deletes it once nothing is left to put back. Both finish
 * through status_of, which reads the live policies and zone, and then replace its sentence with
 * one about what was just done. Neither takes a lock here, so callers must keep them from
 * overlapping.
 */
#include "hostnet/env_guard.h"

#include <algorithm>

#include "base/clock.h"
#include "base/text.h"
#include "core/safe_mode.h"
#include "hostnet/env_guard_lookup.h"
#include "hostnet/env_guard_webrtc.h"
#include "platform/files.h"
#include "profile/store.h"

namespace quillon {
namespace {

std::string joined(const std::vector<std::string>& names) { return join(names, " / "); }

// Keeps the order of `names`: {Chrome, Edge} without {Edge} gives {Chrome}. An apply uses it so
// that a browser which already holds the policy is not reported as denied.
std::vector<std::string> without(std::vector<std::string> names, const std::vector<std::string>& drop) {
  std::erase_if(names, [&](const std::string& n) { return std::find(drop.begin(), drop.end(), n) != drop.end(); });
  return names;
}

// The time zone of a guard in force that does not match the ISP's, with what the user can do:
// when setting it failed (or the zone cannot be read), pressing the same button again would
// meet the same refusal, so the way out is the system's own settings.
std::string zone_problem(const std::string& current, const EnvGuardBackup& backup,
                         const std::optional<std::string>& reason = std::nullopt) {
  const std::string& target = backup.applied_iana_timezone;
  const std::string by_hand = "请在系统设置中手动将时区改为 " + target;
  // The order of the tests matters. A set that has just failed brings its own reason and wins; an
  // unreadable zone comes next, since it cannot be compared; then `timezone_applied` separates a
  // zone not recorded as switched from one that drifted after a successful switch. Only that last
  // case points to the guard's own button.
  if (reason) return "系统时区未能切换为 " + target + "（" + *reason + "）：" + by_hand;
  if (current == kUnknownTimeZone)
    return "无法读取当前系统时区，未能确认已与静态 ISP 所在地（" + target + "）一致：" + by_hand;
  if (!backup.timezone_applied)
    return "系统时区（" + current + "）未能切换为静态 ISP 所在地时区 " + target + "：" + by_hand;
  return "系统时区（" + current + "）已与静态 ISP 所在地时区 " + target + " 不一致：点击「同步时区与 WebRTC」重新同步";
}

// Protection is judged from the policies as they stand now, not from the backup, so a policy
// removed by other means shows up at once. The backup supplies the zone to compare with and the
// zone to go back to.
EnvGuardStatus status_of(const EnvGuardSeams& seams, const std::optional<EnvGuardBackup>& backup) {
  EnvGuardStatus status;
  status.webrtc_browsers = protected_browsers(seams.policies);
  status.webrtc_protected = !status.webrtc_browsers.empty();
  status.current_timezone = read_system_time_zone(seams.time_zone);
  status.has_backup = backup.has_value();
  if (backup) {
    status.target_timezone = backup->applied_iana_timezone;
    status.original_timezone = backup->original_timezone;
    // Compared with the platform's zone name because that is the form the system reports. On
    // Windows the two names differ, as "Pacific Standard Time" does from "America/Los_Angeles".
    // Without a backup the flag keeps its default, false.
    status.timezone_synced = iequals_ascii(status.current_timezone, backup->applied_windows_timezone);
  }
  if (!status.webrtc_protected)
    status.detail = "尚未应用环境加固（当前系统时区：" + status.current_timezone + "）";
  else if (status.timezone_synced)
    status.detail = "已加固浏览器 WebRTC（" + joined(status.webrtc_browsers) + "）并同步系统时区为 " +
                    backup->applied_iana_timezone;
  else
    status.detail =
        "已加固浏览器 WebRTC（" + joined(status.webrtc_browsers) + "）；当前系统时区为 " + status.current_timezone;
  // A zone mismatch counts as a problem only while the guard is in force: some browser is
  // protected and a backup names the target.
  if (status.webrtc_protected && backup && !status.timezone_synced)
    status.problems.push_back(zone_problem(status.current_timezone, *backup));
  return status;
}

// The sentence after an apply. When some browsers' policy needs administrator rights, the
// sentence says so and claims protection only for the browsers that hold it.
std::string applied_detail(const std::vector<std::string>& protected_names, const std::vector<std::string>& needs_admin,
                           const Result<std::string>& time_zone) {
  // Either way this is a finished sentence from set_system_time_zone, or the cancellation text
  // that apply_env_guard puts in its place.
  const std::string& message = time_zone ? *time_zone : time_zone.error();
  const std::string retry = "；时区未变更（" + message + "，可稍后在护盾页点击「同步时区与 WebRTC」重试）";
  // With `needs_admin` {Chrome, Edge} and `protected_names` {Edge}, `denied` is {Chrome}: the text
  // claims Edge and asks for rights for Chrome. An empty result takes the plain wording below.
  const auto denied = without(needs_admin, protected_names);
  if (denied.empty()) {
    const std::string browsers = protected_names.empty() ? "Chrome / Edge" : joined(protected_names);
    if (time_zone) return "已自动加固 WebRTC（" + browsers + "）且" + message + "（已打开的浏览器重启一次即生效）";
    return "已自动加固 WebRTC（" + browsers + "）" + retry;
  }
  const std::string admin = joined(denied) + " 的浏览器策略需要管理员权限才能写入";
  const std::string webrtc = protected_names.empty()
                                 ? "未能加固 WebRTC：" + admin
                                 : "已自动加固 WebRTC（" + joined(protected_names) + "）；" + admin + "，未加固";
  if (!time_zone) return webrtc + retry;
  return webrtc + "；" + message + (protected_names.empty() ? "" : "（已打开的浏览器重启一次即生效）");
}

// What became of the time zone in a restore.
struct ZoneRestore {
  bool restored = true;  // false: it should have been put back and could not be
  std::string message;
};

// `restored` being true means nothing is left to retry, which includes having had nothing to
// restore. After a partial restore that put the zone back, the recorded zone is cleared, so the
// next attempt takes the first branch and leaves the zone alone.
ZoneRestore restore_zone(platform::TimeZoneSettings& time_zone, const std::optional<std::string>& original) {
  if (!original) return {true, "未记录原时区，跳过时区还原"};
  // "Unknown" is a placeholder for an unreadable zone, not one to set. Treating it as a failure
  // would keep the backup alive for a retry that cannot succeed.
  if (is_blank(*original) || *original == kUnknownTimeZone) return {true, "无需还原系统时区"};
  auto set = set_system_time_zone(time_zone, trim(*original));
  if (set) return {true, *set};
  return {false, "未能还原系统时区（" + set.error() + "）"};
}

// The browsers whose policy could not be written for lack of rights, with what the user can do.
std::string admin_problem(const std::vector<std::string>& denied) {
  return joined(denied) +
         " 的浏览器策略需要管理员权限才能写入，未加固：再次点击「同步时区与 "
         "WebRTC」，在系统弹出的授权窗口中确认即可写入";
}

std::vector<std::string> restore_problems(const std::vector<WebRtcRestoreFailure>& webrtc_failures,
                                          const ZoneRestore& zone) {
  // Stays empty exactly when restore_env_guard found the restore complete, so the promise that the
  // item is still in the backup is made only when the backup is kept.
  std::vector<std::string> problems;
  const std::string retry = "：已保留在备份中，可稍后点击「还原原时区与 WebRTC」再次还原";
  for (const auto& failure : webrtc_failures)
    problems.push_back("未能还原 " + failure.entry.browser + " 的 WebRTC 策略（" + failure.text + "）" + retry);
  if (!zone.restored) problems.push_back(zone.message + retry);
  return problems;
}

std::string restored_detail(const std::vector<WebRtcRestoreFailure>& webrtc_failures, const ZoneRestore& zone) {
  std::string webrtc = "已还原浏览器 WebRTC 策略";
  if (!webrtc_failures.empty()) {
    std::vector<std::string> names, texts;
    for (const auto& failure : webrtc_failures) {
      names.push_back(failure.entry.browser);
      texts.push_back(failure.text);
    }
    webrtc = "未能还原 " + joined(names) + " 的 WebRTC 策略（" + join(texts, "；") + "）";
  }
  std::string detail = webrtc + " · " + zone.message;
  if (!webrtc_failures.empty() || !zone.restored) detail += "；未还原的项目已保留在备份中，可稍后再次还原";
  return detail;
}

}  // namespace

Result<EnvGuardSeams> env_guard_seams(const Services& services) {
  // The seams hold references to the objects behind these pointers, so the pointers are tested
  // before they are dereferenced, and those objects must outlive the seams.
  if (!services.time_zone || !services.browser_policies || !services.outside) return fail("该功能尚未就绪（环境加固）");
  return EnvGuardSeams{*services.time_zone, *services.browser_policies, *services.outside};
}

std::string read_system_time_zone(platform::TimeZoneSettings& time_zone) {
  return time_zone.read().value_or(std::string(kUnknownTimeZone));
}

Result<std::string> set_system_time_zone(platform::TimeZoneSettings& time_zone, std::string_view target) {
  const std::string wanted(target);
  // Skips the system call when nothing would change. An unreadable zone reads as "Unknown", which
  // differs from a real target, so the set is still attempted.
  if (iequals_ascii(read_system_time_zone(time_zone), wanted)) return "系统时区已与 ISP 一致 (" + wanted + ")";
  if (auto set = time_zone.set(wanted); !set) return fail(set.error());
  return "系统时区已切换为 " + wanted;
}

Result<EnvGuardStatus> apply_env_guard(const EnvGuardSeams& seams, const std::filesystem::path& runtime_dir,
                                       std::string_view isp_host, const std::optional<LocalVpnConfig>& vpn,
                                       const std::stop_token& cancelled) {
  if (auto allowed = ensure_not_safe_mode(); !allowed) return fail(allowed.error());
  if (auto created = create_private_dir(runtime_dir); !created) return fail("创建运行时目录失败: " + created.error());

  // The lookup may send several HTTP requests and wait for their timeouts, so it runs before any
  // state is captured. It falls back to a default zone instead of failing.
  const std::string iana = lookup_isp_time_zone(seams.outside, trim(isp_host), vpn);
  const std::string platform_zone = seams.time_zone.zone_name_for_iana(iana);

  // The state before is on disk before anything changes: a backup that cannot be written changes
  // nothing, and an earlier backup's record of the user's own state is kept as it was.
  const auto previous = load_env_guard_backup(runtime_dir);
  const auto existing = previous ? previous->webrtc_entries : std::vector<WebRtcEntryBackup>{};
  std::optional<std::string> original = previous ? previous->original_timezone : std::nullopt;
  // Reads the present zone only when no earlier one is on record. If a first apply moved
  // Asia/Shanghai to America/Los_Angeles, a second one still keeps Asia/Shanghai; reading afresh
  // would make the guard's own zone the one to restore.
  if (!original) original = seams.time_zone.read();
  // `timezone_applied` starts as false, so if the program stops before the second save, the file
  // does not claim a switch that may not have happened.
  EnvGuardBackup backup{original,         iana, platform_zone, false, webrtc_state_before(seams.policies, existing),
                        rfc3339_utc_now()};
  // A restore may have been requested during the lookup. Stopping here leaves both the backup file
  // and the system as they were.
  if (cancelled.stop_requested()) return fail(std::string(kGuardOvertaken));
  if (auto saved = save_env_guard_backup(runtime_dir, backup); !saved) return fail(saved.error());

  auto webrtc = apply_webrtc_policies(seams.policies, backup.webrtc_entries, existing);
  // The backup saved above stays on disk on this path, so a restore can still undo whatever was
  // written before the error.
  if (!webrtc) return fail(webrtc.error());
  // Cancellation at this point no longer fails the whole apply, because policies may already have
  // changed. It becomes the time zone's error, and the caller still gets a status that reports it.
  const Result<std::string> time_zone = cancelled.stop_requested()
                                            ? Result<std::string>(fail(std::string(kGuardOvertaken)))
                                            : set_system_time_zone(seams.time_zone, platform_zone);

  backup.timezone_applied = time_zone.has_value();
  backup.webrtc_entries = webrtc->entries;
  (void)save_env_guard_backup(runtime_dir, backup);  // the first backup already holds the state before

  EnvGuardStatus status = status_of(seams, backup);
  status.detail = applied_detail(status.webrtc_browsers, webrtc->needs_admin, time_zone);
  // status_of may already have listed the zone mismatch. Clearing first avoids naming it twice and
  // lets the version with the actual error take its place.
  status.problems.clear();
  if (const auto denied = without(webrtc->needs_admin, status.webrtc_browsers); !denied.empty())
    status.problems.push_back(admin_problem(denied));
  if (!time_zone)
    status.problems.push_back(zone_problem(status.current_timezone, backup, time_zone.error()));
  else if (!status.timezone_synced && status.webrtc_protected)
    status.problems.push_back(zone_problem(status.current_timezone, backup));
  return status;
}

EnvGuardStatus get_env_guard_status(const EnvGuardSeams& seams, const std::filesystem::path& runtime_dir) {
  return status_of(seams, load_env_guard_backup(runtime_dir));
}

Result<EnvGuardStatus> restore_env_guard(const EnvGuardSeams& seams, const std::filesystem::path& runtime_dir) {
  if (auto allowed = ensure_not_safe_mode(); !allowed) return fail(allowed.error());
  auto backup = load_env_guard_backup(runtime_dir);
  if (!backup) {
    EnvGuardStatus status = status_of(seams, std::nullopt);
    status.detail = "未检测到环境修改记录，当前无需还原。";
    return status;
  }
  // Policies and zone are restored independently: a browser that fails does not keep the zone from
  // being put back.
  const auto webrtc_failures = restore_webrtc_policies(seams.policies, backup->webrtc_entries);
  const ZoneRestore zone = restore_zone(seams.time_zone, backup->original_timezone);

  // What could not be put back stays in the backup, so a later restore can try again.
  const bool complete = webrtc_failures.empty() && zone.restored;
  if (complete) {
    std::error_code ignored;
    std::filesystem::remove(env_guard_backup_path(runtime_dir), ignored);
  } else {
    // Narrows the backup to what is still outstanding. If Chrome failed while Edge and the zone
    // succeeded, the file keeps Chrome's entry alone, and a later restore does not touch settings
    // the user has changed since.
    backup->webrtc_entries.clear();
    for (const auto& failure : webrtc_failures) backup->webrtc_entries.push_back(failure.entry);
    if (zone.restored) backup->original_timezone.reset();
    (void)save_env_guard_backup(runtime_dir, *backup);
  }
  // After a complete restore the status is built without a backup, so it carries no target zone
  // and does not count the user's own zone as a mismatch.
  EnvGuardStatus status = status_of(seams, complete ? std::nullopt : backup);
  status.detail = restored_detail(webrtc_failures, zone);
  status.problems = restore_problems(webrtc_failures, zone);
  return status;
}

asio::awaitable<Result<EnvGuardStatus>> apply_env_guard_for_profile(AppContext& ctx, const ServerProfile& profile,
                                                                    std::stop_token cancelled) {
  auto seams = env_guard_seams(ctx.services);
  if (!seams) co_return fail(seams.error());
  const auto landing = usable_isp_landing(profile);
  const std::filesystem::path dir = runtime_dir();
  // Without a usable landing the host is empty, which is not an IPv4 literal, so the apply goes on
  // with the fallback zone.
  const std::string host = landing ? landing->server : std::string();
  // The work captures references only: GCC 12 may destroy non-trivial temporaries of a co_await
  // expression twice.
  co_return co_await ctx.runtime.run_blocking([&seams, &dir, &host, &profile, &cancelled] {
    return apply_env_guard(*seams, dir, host, profile.local_vpn, cancelled);
  });
}

}  // namespace quillon
