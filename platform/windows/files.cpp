/*
 * Creates folders, replaces files and reads them through the wide-character Windows calls, turning
 * each failure into the system's error text. A replacement is written under a temporary name in
 * the same folder, flushed, and only then renamed over the target, so a reader finds the old
 * content or the new, not half of it.
 */
#include "platform/files.h"

#include <windows.h>

#include <atomic>
#include <string>

#include "platform/windows/unicode.h"
#include "platform/windows/win_error.h"
#include "platform/windows/win_handle.h"

namespace quillon {
namespace fs = std::filesystem;
using platform::last_error_text;
using platform::UniqueHandle;

namespace {

bool is_folder(const fs::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A name no other writer in this folder uses at the same moment.
fs::path temporary_sibling(const fs::path& file) {
  // Separates threads of one process; the process id separates processes, and the tick count helps
  // against leftovers of an earlier process with the same id.
  static std::atomic<unsigned> counter{0};
  const std::wstring suffix = L".tmp-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                              std::to_wstring(::GetTickCount64()) + L"-" + std::to_wstring(counter++);
  return file.parent_path() / (file.filename().native() + suffix);
}

Status write_all(HANDLE file, std::string_view content) {
  while (!content.empty()) {
    // WriteFile takes a 32-bit length, so 3 GiB goes out in at least three writes. Empty content
    // writes nothing and leaves an empty file.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(content.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file, content.data(), chunk, &written, nullptr)) return fail(last_error_text());
    content.remove_prefix(written);
  }
  return {};
}

Status write_and_flush(const fs::path& path, std::string_view content) {
  // CREATE_NEW fails on an existing name instead of overwriting it.
  UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return fail(last_error_text());
  if (auto written = write_all(file.get(), content); !written) return written;
  if (!::FlushFileBuffers(file.get())) return fail(last_error_text());
  return {};
}

}  // namespace

// The folder inherits the access rules of its parent; under the user's LocalAppData only the
// user (and the system's administrators) can open it.
Status create_private_dir(const fs::path& dir) {
  fs::path current;
  for (const fs::path& part : dir) {
    current /= part;
    // Skips the drive and root, as in "C:" and "C:\", which cannot be created.
    if (!current.has_relative_path() || is_folder(current)) continue;
    // Another process may have made the folder since the test; a plain file of that name is caught
    // by the check after the loop.
    if (!::CreateDirectoryW(current.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
      return fail(last_error_text());
  }
  if (!is_folder(dir)) return fail(platform::system_error_text(ERROR_DIRECTORY));
  return {};
}

Status write_file_atomically(const fs::path& file, std::string_view content) {
  const fs::path temp = temporary_sibling(file);
  // The handle is closed on return; still open without sharing, it would block the rename.
  auto written = write_and_flush(temp, content);
  if (written && !::MoveFileExW(temp.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    written = fail(last_error_text());
  if (!written) ::DeleteFileW(temp.c_str());
  return written;
}

Result<std::string> read_whole_file(const fs::path& path) {
  // Full sharing lets others write, rename or delete the file meanwhile.
  UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return fail(last_error_text());
  std::string content;
  char buffer[8192];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) return fail(last_error_text());
    if (got == 0) return content;
    content.append(buffer, got);
  }
}

}  // namespace quillon
