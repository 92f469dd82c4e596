#pragma once
// The environment guard's records: its answer (EnvGuardStatus) and its backup file
// prev_env_guard.json in the runtime folder, which holds the state before the first application.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "profile/records.h"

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

struct EnvGuardStatus {
  bool webrtc_protected = false;
  std::vector<std::string> webrtc_browsers;
  std::string current_timezone;
  std::optional<std::string> target_timezone;
  std::optional<std::string> original_timezone;
  bool timezone_synced = false;
  bool has_backup = false;
  std::string detail;
  bool operator==(const EnvGuardStatus&) const = default;
};

void to_json(Json& j, const WebRtcEntryBackup& entry);
void to_json(Json& j, const EnvGuardBackup& backup);
void to_json(Json& j, const EnvGuardStatus& status);

std::filesystem::path env_guard_backup_path(const std::filesystem::path& runtime_dir);

// The backup read from its text: original_timezone and previous_value may be missing (null);
// every other key is required with its type; unknown keys are ignored.
std::optional<EnvGuardBackup> parse_env_guard_backup(std::string_view text);
// The backup in the runtime folder; none when it is missing, unreadable or does not parse.
std::optional<EnvGuardBackup> load_env_guard_backup(const std::filesystem::path& runtime_dir);
// Writes the backup atomically. The error is the user's sentence.
Status save_env_guard_backup(const std::filesystem::path& runtime_dir, const EnvGuardBackup& backup);

}  // namespace quillon
