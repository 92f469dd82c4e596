#pragma once
// The environment guard's records: its answer (EnvGuardStatus) and its backup file
// prev_env_guard.json in the runtime folder, which holds the state before the first application.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace quillon {

inline constexpr std::string_view kEnvGuardBackupFile = "prev_env_guard.json";

// One browser's policy value before the first application.
struct WebRtcEntryBackup {
  std::string browser;
  std::string target;
  bool existed = false;
  std::optional<std::string> previous_value;
  bool operator==(const WebRtcEntryBackup&) const = default;
};

constexpr auto json_fields(std::type_identity<WebRtcEntryBackup>) {
  return std::tuple{required("browser", &WebRtcEntryBackup::browser), required("target", &WebRtcEntryBackup::target),
                    required("existed", &WebRtcEntryBackup::existed),
                    field("previous_value", &WebRtcEntryBackup::previous_value)};
}

struct EnvGuardBackup {
  std::optional<std::string> original_timezone;
  std::string applied_iana_timezone;
  // The platform's name of the applied zone (on Linux the IANA name itself).
  std::string applied_windows_timezone;
  bool timezone_applied = false;
  std::vector<WebRtcEntryBackup> webrtc_entries;
  std::string applied_at;
  bool operator==(const EnvGuardBackup&) const = default;
};

constexpr auto json_fields(std::type_identity<EnvGuardBackup>) {
  return std::tuple{field("original_timezone", &EnvGuardBackup::original_timezone),
                    required("applied_iana_timezone", &EnvGuardBackup::applied_iana_timezone),
                    required("applied_windows_timezone", &EnvGuardBackup::applied_windows_timezone),
                    required("timezone_applied", &EnvGuardBackup::timezone_applied),
                    required("webrtc_entries", &EnvGuardBackup::webrtc_entries),
                    required("applied_at", &EnvGuardBackup::applied_at)};
}

struct EnvGuardStatus {
  bool webrtc_protected = false;
  std::vector<std::string> webrtc_browsers;
  std::string current_timezone;
  std::optional<std::string> target_timezone;
  std::optional<std::string> original_timezone;
  bool timezone_synced = false;
  bool has_backup = false;
  std::string detail;
  // The parts that did not work, each as the user's sentence with what the user can do.
  std::vector<std::string> problems;
  bool operator==(const EnvGuardStatus&) const = default;
};

constexpr auto json_fields(std::type_identity<EnvGuardStatus>) {
  return std::tuple{field("webrtc_protected", &EnvGuardStatus::webrtc_protected),
                    field("webrtc_browsers", &EnvGuardStatus::webrtc_browsers),
                    field("current_timezone", &EnvGuardStatus::current_timezone),
                    field("target_timezone", &EnvGuardStatus::target_timezone),
                    field("original_timezone", &EnvGuardStatus::original_timezone),
                    field("timezone_synced", &EnvGuardStatus::timezone_synced),
                    field("has_backup", &EnvGuardStatus::has_backup),
                    field("detail", &EnvGuardStatus::detail),
                    field("problems", &EnvGuardStatus::problems)};
}

std::filesystem::path env_guard_backup_path(const std::filesystem::path& runtime_dir);

// The backup in the runtime folder; none when it is missing, unreadable or does not parse.
std::optional<EnvGuardBackup> load_env_guard_backup(const std::filesystem::path& runtime_dir);
// Writes the backup atomically. The error is the user's sentence.
Status save_env_guard_backup(const std::filesystem::path& runtime_dir, const EnvGuardBackup& backup);

}  // namespace quillon
