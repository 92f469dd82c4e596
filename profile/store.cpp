/*
 * Works out where the app data lives and loads, saves or deletes the single profile file there.
 * Paths are computed afresh on each call and nothing is cached.
 */
#include "profile/store.h"

#include "platform/files.h"
#include "platform/paths.h"

namespace quillon {
namespace fs = std::filesystem;

fs::path app_data_dir() {
  const auto base = platform::local_app_data_dir();
  return (base ? *base : fs::path(".")) / "quillon";
}

fs::path runtime_dir() { return app_data_dir() / "runtime"; }

fs::path profile_path() { return app_data_dir() / "profile.json"; }

Result<std::optional<ServerProfile>> load_profile() {
  const fs::path path = profile_path();
  std::error_code ec;
  // Only ec is tested, the status itself is discarded. Any error here counts as no profile, while
  // later read and parse failures are reported.
  if ((void)fs::status(path, ec), ec) return std::optional<ServerProfile>{};
  auto text = read_whole_file(path);
  if (!text) return fail("读取本地档案失败: " + text.error());
  auto profile = read_record_text<ServerProfile>(*text);
  if (!profile) return fail("解析本地档案失败: " + profile.error());
  return std::optional<ServerProfile>{std::move(*profile)};
}

Status save_profile(const ServerProfile& profile) {
  if (auto made = create_private_dir(app_data_dir()); !made) return fail("创建数据目录失败: " + made.error());
  std::string text;
  // Serialising comes before the write, so an exception leaves the file on disk as it was.
  try {
    text = to_file_json(Json(profile));
  } catch (const std::exception& e) {
    return fail(std::string("序列化档案失败: ") + e.what());
  }
  if (auto written = write_file_atomically(profile_path(), text); !written)
    return fail("写入本地档案失败: " + written.error());
  return {};
}

Status delete_profile() {
  const fs::path path = profile_path();
  std::error_code ec;
  // symlink_status looks at the entry itself, so a link whose target is gone is still removed.
  if ((void)fs::symlink_status(path, ec), ec) return {};
  if (!fs::remove(path, ec) && ec) return fail("删除本地档案失败: " + ec.message());
  return {};
}

}  // namespace quillon
