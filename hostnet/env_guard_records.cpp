#include "hostnet/env_guard_records.h"

#include <stdexcept>

#include "base/files.h"

namespace quillon {
namespace {

// A required key of the given type; throws the JSON library's exception otherwise.
const Json& required(const Json& object, const char* key, Json::value_t type) {
  const Json& value = object.at(key);
  if (value.type() != type) throw std::invalid_argument(std::string("wrong type for ") + key);
  return value;
}

// An optional text: missing and null are none; any other type is an error.
std::optional<std::string> optional_key(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw std::invalid_argument(std::string("wrong type for ") + key);
  return it->get<std::string>();
}

WebRtcEntryBackup entry_from(const Json& j) {
  if (!j.is_object()) throw std::invalid_argument("entry is not an object");
  WebRtcEntryBackup entry;
  entry.browser = required(j, "browser", Json::value_t::string).get<std::string>();
  entry.target = required(j, "target", Json::value_t::string).get<std::string>();
  entry.existed = required(j, "existed", Json::value_t::boolean).get<bool>();
  entry.previous_value = optional_key(j, "previous_value");
  return entry;
}

EnvGuardBackup backup_from(const Json& j) {
  if (!j.is_object()) throw std::invalid_argument("backup is not an object");
  EnvGuardBackup backup;
  backup.original_timezone = optional_key(j, "original_timezone");
  backup.applied_iana_timezone = required(j, "applied_iana_timezone", Json::value_t::string).get<std::string>();
  backup.applied_windows_timezone = required(j, "applied_windows_timezone", Json::value_t::string).get<std::string>();
  backup.timezone_applied = required(j, "timezone_applied", Json::value_t::boolean).get<bool>();
  for (const Json& entry : required(j, "webrtc_entries", Json::value_t::array)) backup.webrtc_entries.push_back(entry_from(entry));
  backup.applied_at = required(j, "applied_at", Json::value_t::string).get<std::string>();
  return backup;
}

}  // namespace

void to_json(Json& j, const WebRtcEntryBackup& entry) {
  j = Json::object();
  j["browser"] = entry.browser;
  j["target"] = entry.target;
  j["existed"] = entry.existed;
  j["previous_value"] = optional_text(entry.previous_value);
}

void to_json(Json& j, const EnvGuardBackup& backup) {
  j = Json::object();
  j["original_timezone"] = optional_text(backup.original_timezone);
  j["applied_iana_timezone"] = backup.applied_iana_timezone;
  j["applied_windows_timezone"] = backup.applied_windows_timezone;
  j["timezone_applied"] = backup.timezone_applied;
  j["webrtc_entries"] = backup.webrtc_entries;
  j["applied_at"] = backup.applied_at;
}

void to_json(Json& j, const EnvGuardStatus& status) {
  j = Json::object();
  j["webrtc_protected"] = status.webrtc_protected;
  j["webrtc_browsers"] = status.webrtc_browsers;
  j["current_timezone"] = status.current_timezone;
  j["target_timezone"] = optional_text(status.target_timezone);
  j["original_timezone"] = optional_text(status.original_timezone);
  j["timezone_synced"] = status.timezone_synced;
  j["has_backup"] = status.has_backup;
  j["detail"] = status.detail;
}

std::filesystem::path env_guard_backup_path(const std::filesystem::path& runtime_dir) {
  return runtime_dir / kEnvGuardBackupFile;
}

std::optional<EnvGuardBackup> parse_env_guard_backup(std::string_view text) {
  try {
    return backup_from(Json::parse(text));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<EnvGuardBackup> load_env_guard_backup(const std::filesystem::path& runtime_dir) {
  auto text = read_whole_file(env_guard_backup_path(runtime_dir));
  if (!text) return std::nullopt;
  return parse_env_guard_backup(*text);
}

Status save_env_guard_backup(const std::filesystem::path& runtime_dir, const EnvGuardBackup& backup) {
  std::string text;
  try {
    text = to_file_json(Json(backup));
  } catch (const std::exception& e) {
    return fail(std::string("序列化环境加固备份失败: ") + e.what());
  }
  if (auto written = write_file_atomically(env_guard_backup_path(runtime_dir), text); !written)
    return fail("保存环境加固备份失败: " + written.error());
  return {};
}

}  // namespace quillon
