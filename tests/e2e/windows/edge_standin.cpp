// Stands in for a browser under Wine: appends the command line it was started with (UTF-8, one
// line) to the file QUILLON_BROWSER_RECORD names, then waits like a browser window until ended.
#include <windows.h>

#include <string>

int main() {
  wchar_t record[MAX_PATH] = {};
  if (::GetEnvironmentVariableW(L"QUILLON_BROWSER_RECORD", record, MAX_PATH) == 0) return 2;
  const wchar_t* line = ::GetCommandLineW();
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, line, -1, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(size > 0 ? size - 1 : 0), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, line, -1, text.data(), size, nullptr, nullptr);
  text += "\n";
  HANDLE file = ::CreateFileW(record, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 3;
  DWORD written = 0;
  ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  ::CloseHandle(file);
  ::Sleep(INFINITE);
  return 0;
}
