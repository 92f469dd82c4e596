#include "platform/paths.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <memory>
#include <string>

#include "platform/windows/unicode.h"

namespace quillon::platform {
namespace fs = std::filesystem;

namespace {

bool is_file(const fs::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring environment_value(const wchar_t* name) {
  std::wstring value(256, L'\0');
  for (;;) {
    const DWORD length = ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) return {};
    if (length < value.size()) {
      value.resize(length);
      return value;
    }
    value.resize(length);  // too small: `length` is the size needed, terminator included
  }
}

// One entry of PATH as a folder: surrounding blanks and quotes removed. Relative entries are left
// out, so what is found never depends on the working folder.
std::optional<fs::path> path_entry_folder(std::wstring_view entry) {
  while (!entry.empty() && (entry.front() == L' ' || entry.front() == L'"')) entry.remove_prefix(1);
  while (!entry.empty() && (entry.back() == L' ' || entry.back() == L'"')) entry.remove_suffix(1);
  fs::path folder(entry);
  if (entry.empty() || !folder.is_absolute()) return std::nullopt;
  return folder;
}

}  // namespace

std::optional<fs::path> local_app_data_dir() {
  PWSTR raw = nullptr;
  const HRESULT result = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &raw);
  const std::unique_ptr<wchar_t, decltype(&::CoTaskMemFree)> owned(raw, &::CoTaskMemFree);
  if (FAILED(result) || !raw || !*raw) return std::nullopt;
  return fs::path(raw);
}

std::optional<fs::path> user_home_dir() {
  const std::wstring profile = environment_value(L"USERPROFILE");
  if (profile.empty() || !fs::path(profile).is_absolute()) return std::nullopt;
  return fs::path(profile);
}

std::optional<fs::path> own_executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::nullopt;
    if (length < buffer.size()) return fs::path(buffer.substr(0, length));
    if (buffer.size() >= 32768) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

std::optional<fs::path> current_dir() {
  const DWORD needed = ::GetCurrentDirectoryW(0, nullptr);
  if (needed == 0) return std::nullopt;
  std::wstring buffer(needed, L'\0');
  const DWORD length = ::GetCurrentDirectoryW(needed, buffer.data());
  if (length == 0 || length >= needed) return std::nullopt;
  buffer.resize(length);
  return fs::path(buffer);
}

std::string program_file_name(std::string_view stem) { return std::string(stem) + ".exe"; }

std::string_view program_suffix() { return ".exe"; }

// The first hit of `where`, less its look into the working folder: a program file dropped there
// must not be taken for the user's own.
std::optional<fs::path> find_program_on_path(std::string_view file_name) {
  const std::wstring path = environment_value(L"PATH");
  const std::wstring name = widen(file_name);
  for (size_t start = 0; start <= path.size();) {
    const size_t end = std::min(path.find(L';', start), path.size());
    if (auto folder = path_entry_folder(std::wstring_view(path).substr(start, end - start))) {
      const fs::path candidate = *folder / name;
      if (is_file(candidate)) return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace quillon::platform
