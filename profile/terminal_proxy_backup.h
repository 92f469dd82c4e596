#pragma once
// The backup of the terminals' and Claude Code's proxy settings before the shield changed them
// (prev_terminal_proxy.json in the runtime folder), written before the first change.

#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "platform/session_environment.h"

namespace quillon {

inline constexpr std::string_view kTerminalProxyBackupFile = "prev_terminal_proxy.json";

// One variable as the user had it: none when it was not set.
struct EarlierSetting {
  std::string name;
  std::optional<std::string> settings_json;       // Claude Code: the value's JSON text as the file had it
  std::optional<platform::SessionValue> session;  // the session environment's value
  bool operator==(const EarlierSetting&) const = default;
};

constexpr auto json_fields(std::type_identity<EarlierSetting>) {
  return std::tuple{required("name", &EarlierSetting::name), field("settings_json", &EarlierSetting::settings_json),
                    field("session", &EarlierSetting::session)};
}

struct TerminalProxyBackup {
  // Claude Code's settings file: changed by the takeover, there before it, its folder made by it,
  // and its env object added by it.
  bool settings_changed = false;
  bool settings_existed = false;
  bool settings_folder_made = false;
  bool settings_env_added = false;
  bool session_changed = false;
  std::vector<EarlierSetting> earlier;
  bool operator==(const TerminalProxyBackup&) const = default;
};

constexpr auto json_fields(std::type_identity<TerminalProxyBackup>) {
  return std::tuple{field("settings_changed", &TerminalProxyBackup::settings_changed),
                    field("settings_existed", &TerminalProxyBackup::settings_existed),
                    field("settings_folder_made", &TerminalProxyBackup::settings_folder_made),
                    field("settings_env_added", &TerminalProxyBackup::settings_env_added),
                    field("session_changed", &TerminalProxyBackup::session_changed),
                    field("earlier", &TerminalProxyBackup::earlier)};
}

}  // namespace quillon
