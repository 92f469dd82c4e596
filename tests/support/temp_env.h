#pragma once
// Test helpers: a temporary folder removed at the end, and environment variables set for one scope.

#include <filesystem>
#include <optional>
#include <string>

namespace quillon::tests {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets (or, with none, unsets) an environment variable and puts the old value back at the end.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Points the user's local application data folder at `folder` for this process and the programs
// it starts, for the scope (Linux: XDG_DATA_HOME; Windows: the user's Local AppData shell folder).
class ScopedLocalAppData {
 public:
  explicit ScopedLocalAppData(const std::filesystem::path& folder);
  ~ScopedLocalAppData();
  ScopedLocalAppData(const ScopedLocalAppData&) = delete;
  ScopedLocalAppData& operator=(const ScopedLocalAppData&) = delete;

 private:
  std::optional<std::string> old_;
};

// A temporary local application data folder, so app_data_dir() is TempDir/quillon for the scope.
class TempDataHome {
 public:
  TempDataHome() : redirect_(dir_.path()) {}
  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  TempDir dir_;
  ScopedLocalAppData redirect_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& content);

}  // namespace quillon::tests
