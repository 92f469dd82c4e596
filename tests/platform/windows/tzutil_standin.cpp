// Stands in for the system's tzutil under Wine, which has none. The zone lives in the file named
// by QUILLON_TZUTIL_STATE.
//   /g         prints the file's bytes as they are; without the file, exits 1 with a message
//   /s NAME    stores NAME, except for two kinds of names that fail as the real tool can:
//              "Invalid…" prints its complaint on standard output and exits with -1;
//              "Denied…" prints "Access is denied." on standard error and exits with 5.
#include <windows.h>
#include <shellapi.h>

#include <string>

namespace {

void print(DWORD stream, const std::string& text) {
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(stream), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

std::string utf8(const std::wstring& text) {
  std::string out(text.size() * 4, '\0');
  out.resize(::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                                   static_cast<int>(out.size()), nullptr, nullptr));
  return out;
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  wchar_t state[MAX_PATH];
  if (!::GetEnvironmentVariableW(L"QUILLON_TZUTIL_STATE", state, MAX_PATH)) return 3;
  if (count == 2 && std::wstring(args[1]) == L"/g") {
    HANDLE file = ::CreateFileW(state, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      print(STD_ERROR_HANDLE, "no time zone stored\r\n");
      return 1;
    }
    char buffer[512];
    DWORD got = 0;
    ::ReadFile(file, buffer, sizeof buffer, &got, nullptr);
    ::CloseHandle(file);
    print(STD_OUTPUT_HANDLE, std::string(buffer, got));
    return 0;
  }
  if (count == 3 && std::wstring(args[1]) == L"/s") {
    const std::wstring zone = args[2];
    if (zone.starts_with(L"Invalid")) {
      print(STD_OUTPUT_HANDLE, "Error: Invalid time zone identifier: '" + utf8(zone) + "'.\r\n");
      return -1;
    }
    if (zone.starts_with(L"Denied")) {
      print(STD_ERROR_HANDLE, "  Access is denied.\r\n");
      return 5;
    }
    HANDLE file = ::CreateFileW(state, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    const std::string text = utf8(zone);
    DWORD written = 0;
    ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    ::CloseHandle(file);
    return 0;
  }
  print(STD_ERROR_HANDLE, "usage: tzutil /g | /s NAME\r\n");
  return 2;
}
