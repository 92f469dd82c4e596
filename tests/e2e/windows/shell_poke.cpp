// Sends the running quillon.exe's shell window the messages the Windows shell would: a left click
// on the tray icon, a tray menu choice, or the end of the session. Usage:
//   shell_poke click | menu INDEX | endsession
// Exit status 0 when the window was found and took the message, 1 when there is no such window.
#include <windows.h>

#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  HWND window = ::FindWindowW(L"quillon.desktop.shell", nullptr);
  if (!window) return 1;
  const std::wstring action = argv[1];
  constexpr UINT kTrayMessage = WM_APP + 1;
  constexpr UINT kFirstMenuCommand = 100;
  DWORD_PTR answer = 0;
  if (action == L"click")
    return ::SendMessageTimeoutW(window, kTrayMessage, 1, WM_LBUTTONUP, SMTO_BLOCK, 20000, &answer) ? 0 : 1;
  if (action == L"menu" && argc > 2) {
    const WPARAM command = kFirstMenuCommand + static_cast<WPARAM>(std::wcstoul(argv[2], nullptr, 10));
    return ::SendMessageTimeoutW(window, WM_COMMAND, command, 0, SMTO_BLOCK, 60000, &answer) ? 0 : 1;
  }
  if (action == L"endsession") {
    if (!::SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_BLOCK, 20000, &answer)) return 1;
    if (!answer) return 3;
    return ::SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_BLOCK, 60000, &answer) ? 0 : 1;
  }
  return 2;
}
