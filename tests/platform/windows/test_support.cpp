/*
 * Supplies the tests with a registry key, a folder and environment variables that last for one
 * scope, together with raw file access, polling and a check for Wine. The scoped types do their
 * setup in the constructor and undo it in the destructor, so a test that leaves early through a
 * failed ASSERT still cleans up. Keys and folders take their names from one shared counter.
 */
#include "test_support.h"

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/paths.h"

namespace quillon::platform::testing {
namespace fs = std::filesystem;

namespace {
// The process id keeps test programs running side by side apart, the counter the objects within
// one: process 812 gets 812-0, then 812-1.
std::wstring unique_suffix() {
  static std::atomic<unsigned> counter{0};
  return std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(counter++);
}
}  // namespace

ScratchKey::ScratchKey() : path_(L"Software\\QuillonTests\\" + unique_suffix()) {
  HKEY key = nullptr;
  ::RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  ::RegCloseKey(key);
}

ScratchKey::~ScratchKey() { ::RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str()); }

ScratchFolder::ScratchFolder() {
  wchar_t temp[MAX_PATH + 1];
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
  path_ = fs::path(std::wstring(temp, length)) / (L"quillon 测试 " + unique_suffix());
  fs::create_directories(path_);
}

// The overload with an error code reports failure without throwing a filesystem error, which in a
// destructor would end the program.
ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

fs::path test_program_dir() { return own_executable_path()->parent_path(); }

std::string file_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void put_file_bytes(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Wine's ntdll exports this function and the one of Windows does not.
bool running_under_wine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

// The condition is tried before the clock is looked at, so it runs at least once even with a limit
// of zero, and once more after the last sleep.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

ScopedEnvironment::ScopedEnvironment(const wchar_t* name, const std::wstring& value) : name_(name) {
  // Asked without a buffer, the call returns the size with the NUL; the second call returns the
  // length without it. For `abc` that is 4, then 3. An unset variable gives 0, while one set to an
  // empty text gives 1 and is restored as such.
  const DWORD needed = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (needed > 0) {
    old_.resize(needed);
    old_.resize(::GetEnvironmentVariableW(name, old_.data(), needed));
    had_old_ = true;
  }
  ::SetEnvironmentVariableW(name, value.c_str());
}

// A null value deletes the variable, so one that was not set before is unset again.
ScopedEnvironment::~ScopedEnvironment() { ::SetEnvironmentVariableW(name_.c_str(), had_old_ ? old_.c_str() : nullptr); }

}  // namespace quillon::platform::testing
