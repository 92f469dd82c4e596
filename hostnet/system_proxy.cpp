#include "hostnet/system_proxy.h"

#include "core/safe_mode.h"
#include "platform/files.h"
#include "profile/backup_file.h"

namespace quillon {
namespace fs = std::filesystem;

// 172.16.* to 172.31.* are spelled out because that private range does not end on a whole octet,
// so a single wildcard cannot cover it.
const std::string_view kTakeoverBypassList =
    "localhost;127.*;10.*;172.16.*;172.17.*;172.18.*;172.19.*;172.20.*;172.21.*;172.22.*;172.23.*;"
    "172.24.*;172.25.*;172.26.*;172.27.*;172.28.*;172.29.*;172.30.*;172.31.*;192.168.*;<local>";

namespace {

constexpr std::string_view kBackupFileName = "prev_sysproxy.json";

// On with its hosts in force: in GNOME's automatic mode the stored hosts are leftovers that
// nothing uses.
bool manual_proxy_on(const SavedSystemProxy& values) {
  return values.proxy_enable != 0 && values.proxy_enable != platform::kAutomaticProxyMode;
}

std::string local_server(std::uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

Status back_up(platform::SystemProxySettings& settings, const fs::path& runtime_dir) {
  // Runs before the takeover's write; afterwards the reading would hold our values instead of the
  // user's.
  const auto present = settings.read();
  if (!present) return {};  // the setting cannot be read: go on without a backup
  return save_backup_file(runtime_dir / kBackupFileName, *present, "系统代理备份");
}

Result<std::string> restore_from_backup(platform::SystemProxySettings& settings, const fs::path& runtime_dir,
                                        const SavedSystemProxy& backup, std::uint16_t port) {
  // Only a manual setting that points at us was ours; an automatic one keeps its hidden hosts.
  const bool saved_was_ours =
      backup.proxy_enable == 1 && backup.proxy_server.find(local_server(port)) != std::string::npos;
  const std::uint32_t enable = saved_was_ours ? 0 : backup.proxy_enable;
  const std::string server = saved_was_ours ? std::string() : backup.proxy_server;
  if (auto written = settings.write(enable, server, backup.proxy_override); !written) return fail(written.error());
  // What quillon added where the user had no value goes again.
  if (!backup.absent.empty())
    if (auto removed = settings.remove(backup.absent); !removed) return fail(removed.error());
  // The backup goes after the writes above have succeeded; when one fails it is still there for
  // another attempt.
  std::error_code ignored;
  fs::remove(runtime_dir / kBackupFileName, ignored);
  if (enable == 1 && !server.empty()) return "已还原原有系统代理 (" + server + ")";
  return std::string("已还原系统代理设置");
}

}  // namespace

bool is_local_proxy_active(platform::SystemProxySettings& settings, std::uint16_t port) {
  const auto present = settings.read();
  // A setting that cannot be read counts as not ours.
  if (!present || !manual_proxy_on(*present)) return false;
  const std::string& server = present->proxy_server;
  const std::string suffix = ":" + std::to_string(port);
  return server.find("127.0.0.1" + suffix) != std::string::npos ||
         server.find("localhost" + suffix) != std::string::npos;
}

std::optional<SavedSystemProxy> load_system_proxy_backup(const fs::path& runtime_dir) {
  return load_backup_file<SavedSystemProxy>(runtime_dir / kBackupFileName);
}

Result<std::string> take_over_system_proxy(platform::SystemProxySettings& settings, const fs::path& runtime_dir,
                                           std::uint16_t port) {
  if (auto allowed = ensure_not_safe_mode(); !allowed) return fail(allowed.error());
  if (auto made = create_private_dir(runtime_dir); !made) return fail("创建运行时目录失败: " + made.error());
  // Already ours: an earlier takeover's backup holds the user's own setting; keep it.
  if (!is_local_proxy_active(settings, port))
    if (auto saved = back_up(settings, runtime_dir); !saved) return fail(saved.error());
  const std::string server = local_server(port);
  // Reached only after a needed backup was saved; a failed save returns above with the user's
  // setting untouched.
  if (auto written = settings.write(1, server, kTakeoverBypassList); !written) return fail(written.error());
  return "系统代理已自动接管至 " + server;
}

Result<std::string> restore_system_proxy(platform::SystemProxySettings& settings, const fs::path& runtime_dir,
                                         std::uint16_t port) {
  if (auto allowed = ensure_not_safe_mode(); !allowed) return fail(allowed.error());
  if (auto backup = load_system_proxy_backup(runtime_dir))
    return restore_from_backup(settings, runtime_dir, *backup, port);
  // No backup and a proxy that is not ours: there is nothing to undo, so nothing is written.
  if (!is_local_proxy_active(settings, port)) return std::string("系统代理已就绪");
  if (auto written = settings.write(0, "", ""); !written) return fail(written.error());
  return "已清理本机代理 (" + std::to_string(port) + ")";
}

}  // namespace quillon
