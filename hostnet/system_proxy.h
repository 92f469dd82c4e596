#pragma once
// Points the system proxy at the local proxy core while the shield is on, and puts the user's
// own setting back afterwards from the backup file prev_sysproxy.json in the runtime folder.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"
#include "platform/system_proxy_settings.h"
#include "profile/records.h"

namespace quillon {

using platform::SavedSystemProxy;

// The bypass list written by the takeover.
extern const std::string_view kTakeoverBypassList;

// True when the setting can be read, a manual proxy is on (not GNOME's automatic mode), and its
// server names 127.0.0.1:port or localhost:port.
bool is_local_proxy_active(platform::SystemProxySettings& settings, std::uint16_t port);

// The backup in the runtime folder, or none when it is missing, unreadable or invalid.
std::optional<SavedSystemProxy> load_system_proxy_backup(const std::filesystem::path& runtime_dir);

// Backs up the user's setting (unless it is already ours) and points the proxy at 127.0.0.1:port.
// Answers "系统代理已自动接管至 127.0.0.1:port" or an error text.
Result<std::string> take_over_system_proxy(platform::SystemProxySettings& settings,
                                           const std::filesystem::path& runtime_dir, std::uint16_t port);

// Writes the backup's values back and deletes it, or switches our own proxy off when there is no
// backup. Answers the user's sentence or an error text.
Result<std::string> restore_system_proxy(platform::SystemProxySettings& settings,
                                         const std::filesystem::path& runtime_dir, std::uint16_t port);

}  // namespace quillon
