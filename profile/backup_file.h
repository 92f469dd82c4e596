#pragma once
// The backup files in the runtime folder (the user's system proxy and environment before quillon
// changed them). A backup that is missing or does not parse counts as none, never as an error.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "platform/files.h"

namespace quillon {

// The backup, or none when the file is missing, unreadable or not a valid record.
template <JsonRecord Record>
std::optional<Record> load_backup_file(const std::filesystem::path& file) {
  auto text = read_whole_file(file);
  if (!text) return std::nullopt;
  auto record = read_record_text<Record>(*text);
  if (!record) return std::nullopt;
  return std::move(*record);
}

// Writes the backup atomically. `what` names it in the user's sentence ("系统代理备份").
template <JsonRecord Record>
Status save_backup_file(const std::filesystem::path& file, const Record& record, std::string_view what) {
  std::string text;
  try {
    text = to_file_json(Json(record));
  } catch (const std::exception& e) {
    return fail("序列化" + std::string(what) + "失败: " + e.what());
  }
  if (auto written = write_file_atomically(file, text); !written)
    return fail("保存" + std::string(what) + "失败: " + written.error());
  return {};
}

}  // namespace quillon
