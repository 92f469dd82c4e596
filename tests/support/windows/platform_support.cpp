#include "tests/support/platform_support.h"

#include <windows.h>

#include <cstdlib>
#include <random>
#include <stdexcept>

#include "platform/windows/unicode.h"

namespace quillon::tests {
namespace fs = std::filesystem;
using platform::narrow;
using platform::widen;

namespace {

// The user's shell folders: the system resolves the known folders from these values first, so a
// test can move LocalAppData for itself and the programs it starts (each test runs in a Wine prefix
// of its own).
constexpr const wchar_t* kUserShellFolders =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
constexpr const wchar_t* kLocalAppData = L"Local AppData";

}  // namespace

fs::path make_temp_dir() {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = fs::temp_directory_path() / ("quillon-test-" + std::to_string(random()));
    if (::CreateDirectoryW(candidate.c_str(), nullptr)) return candidate;
    if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::runtime_error("cannot make a temporary folder");
}

std::optional<std::string> environment_variable(const std::string& name) {
  const std::wstring wide_name = widen(name);
  const DWORD needed = ::GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (needed == 0) return std::nullopt;
  std::wstring value(needed, L'\0');
  value.resize(::GetEnvironmentVariableW(wide_name.c_str(), value.data(), needed));
  return narrow(value);
}

// Through the C runtime, which changes the process environment too: getenv and the programs the
// test starts both see the change.
void set_environment_variable(const std::string& name, const std::optional<std::string>& value) {
  const std::wstring assignment = widen(name) + L"=" + (value ? widen(*value) : L"");
  ::_wputenv(assignment.c_str());
}

std::optional<std::string> local_app_data_setting() {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, kUserShellFolders, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return std::nullopt;
  std::wstring value(32768, L'\0');
  DWORD size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  const LSTATUS status = ::RegGetValueW(
      key, nullptr, kLocalAppData, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, value.data(), &size);
  ::RegCloseKey(key);
  if (status != ERROR_SUCCESS) return std::nullopt;
  value.resize(size / sizeof(wchar_t));
  while (!value.empty() && value.back() == L'\0') value.pop_back();
  return narrow(value);
}

void set_local_app_data_setting(const std::optional<std::string>& value) {
  HKEY key = nullptr;
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, kUserShellFolders, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    throw std::runtime_error("cannot open the user's shell folders");
  if (value) {
    const std::wstring text = widen(*value);
    ::RegSetValueExW(key, kLocalAppData, 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                     static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  } else {
    ::RegDeleteValueW(key, kLocalAppData);
  }
  ::RegCloseKey(key);
}

bool environment_names_ignore_case() { return true; }

std::string expected_os_name() { return "windows"; }

std::string expected_core_program_name() { return "mihomo.exe"; }

}  // namespace quillon::tests
