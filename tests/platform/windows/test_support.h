#pragma once
// Fixtures shared by the Windows layer's tests: a registry key and a folder of the test's own,
// both removed afterwards, and the folder the test programs were built into.

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace quillon::platform::testing {

// A fresh key under HKEY_CURRENT_USER\Software\QuillonTests; `path` is relative to HKCU.
class ScratchKey {
 public:
  ScratchKey();
  ~ScratchKey();
  ScratchKey(const ScratchKey&) = delete;
  ScratchKey& operator=(const ScratchKey&) = delete;
  const std::wstring& path() const { return path_; }

 private:
  std::wstring path_;
};

// A fresh folder in the temporary folder, its name holding Chinese characters and a blank.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The folder of the running test program; the helper programs are built beside it.
std::filesystem::path test_program_dir();

std::string file_bytes(const std::filesystem::path& file);
void put_file_bytes(const std::filesystem::path& file, const std::string& bytes);

// Wine, not Windows, runs the test: some answers are known to differ there.
bool running_under_wine();

// Polls until `done` holds or `limit` passes; answers whether it held.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));

// Sets an environment variable of this process (and so of the children it starts) for one scope.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const wchar_t* name, const std::wstring& value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::wstring name_;
  std::wstring old_;
  bool had_old_ = false;
};

}  // namespace quillon::platform::testing
