// Sends the running quillon.exe's shell window the messages the Windows shell would: a left click
// on the tray icon, a tray menu choice, or the end of the session; or opens the tray menu with a
// right click and prints its entries. Usage:
//   shell_poke click | menu INDEX | endsession | read-menu READER_DLL
// Exit status 0 when the window was found and took the message, 1 when there is no such window.
// read-menu loads READER_DLL (tray_menu_reader) into quillon.exe while the menu is open and prints
// what it wrote: one "enabled|disabled<TAB>text" line per entry.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

constexpr UINT kTrayMessage = WM_APP + 1;
constexpr UINT kFirstMenuCommand = 100;

HWND popup_of(DWORD process) {
  for (HWND window = ::FindWindowExW(nullptr, nullptr, L"#32768", nullptr); window;
       window = ::FindWindowExW(nullptr, window, L"#32768", nullptr)) {
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    if (owner == process) return window;
  }
  return nullptr;
}

template <typename Check>
bool wait_until(Check check, DWORD milliseconds) {
  for (DWORD waited = 0; waited < milliseconds; waited += 50) {
    if (check()) return true;
    ::Sleep(50);
  }
  return check();
}

bool load_into(DWORD process, const std::wstring& library) {
  HANDLE target = ::OpenProcess(
      PROCESS_CREATE_THREAD | PROCESS_VM_OPERATION | PROCESS_VM_WRITE | PROCESS_QUERY_INFORMATION, FALSE, process);
  if (!target) return false;
  const SIZE_T size = (library.size() + 1) * sizeof(wchar_t);
  void* remote = ::VirtualAllocEx(target, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  bool loaded = false;
  if (remote && ::WriteProcessMemory(target, remote, library.c_str(), size, nullptr)) {
    auto* load = reinterpret_cast<LPTHREAD_START_ROUTINE>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "LoadLibraryW")));
    if (HANDLE thread = ::CreateRemoteThread(target, nullptr, 0, load, remote, 0, nullptr)) {
      loaded = ::WaitForSingleObject(thread, 20000) == WAIT_OBJECT_0;
      ::CloseHandle(thread);
    }
  }
  if (remote) ::VirtualFreeEx(target, remote, 0, MEM_RELEASE);
  ::CloseHandle(target);
  return loaded;
}

int read_menu(HWND window, const std::wstring& reader) {
  DWORD process = 0;
  ::GetWindowThreadProcessId(window, &process);
  const std::wstring written = reader + L"." + std::to_wstring(process) + L".txt";
  ::DeleteFileW(written.c_str());
  if (!::PostMessageW(window, kTrayMessage, 1, WM_RBUTTONUP)) return 1;
  if (!wait_until([&] { return popup_of(process) != nullptr; }, 20000)) return 4;
  if (!load_into(process, reader)) return 5;
  if (!wait_until([&] { return ::GetFileAttributesW(written.c_str()) != INVALID_FILE_ATTRIBUTES; }, 20000)) return 6;
  if (!wait_until([&] { return popup_of(process) == nullptr; }, 20000)) return 7;
  HANDLE file = ::CreateFileW(written.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 6;
  char buffer[4096];
  DWORD got = 0;
  std::string text;
  while (::ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0) text.append(buffer, got);
  ::CloseHandle(file);
  ::DeleteFileW(written.c_str());
  DWORD out = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &out, nullptr);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  HWND window = ::FindWindowW(L"quillon.desktop.shell", nullptr);
  if (!window) return 1;
  const std::wstring action = argv[1];
  DWORD_PTR answer = 0;
  if (action == L"click")
    return ::SendMessageTimeoutW(window, kTrayMessage, 1, WM_LBUTTONUP, SMTO_BLOCK, 20000, &answer) ? 0 : 1;
  if (action == L"menu" && argc > 2) {
    const WPARAM command = kFirstMenuCommand + static_cast<WPARAM>(std::wcstoul(argv[2], nullptr, 10));
    return ::SendMessageTimeoutW(window, WM_COMMAND, command, 0, SMTO_BLOCK, 60000, &answer) ? 0 : 1;
  }
  if (action == L"read-menu" && argc > 2) return read_menu(window, argv[2]);
  if (action == L"endsession") {
    if (!::SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_BLOCK, 20000, &answer)) return 1;
    if (!answer) return 3;
    return ::SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_BLOCK, 60000, &answer) ? 0 : 1;
  }
  return 2;
}
