// Loaded into the running quillon.exe by shell_poke while its tray menu is open. Wine lets a menu
// be read only by the process that made it, so this reads the open popup menu from inside, writes
// its entries beside this library (FILE.PID.txt: one "enabled|disabled<TAB>text" line each, UTF-8),
// closes the menu and unloads itself.
#include <windows.h>

#include <string>

namespace {

HMODULE g_self = nullptr;

HWND open_popup() {
  const DWORD self = ::GetCurrentProcessId();
  for (HWND window = ::FindWindowExW(nullptr, nullptr, L"#32768", nullptr); window;
       window = ::FindWindowExW(nullptr, window, L"#32768", nullptr)) {
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    if (owner == self) return window;
  }
  return nullptr;
}

std::string utf8(const std::wstring& text) {
  const int size =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

std::string entries(HMENU menu) {
  std::string lines;
  const int count = ::GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    wchar_t text[256] = {};
    ::GetMenuStringW(menu, static_cast<UINT>(i), text, 256, MF_BYPOSITION);
    const UINT state = ::GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
    lines += (state & (MF_GRAYED | MF_DISABLED)) ? "disabled\t" : "enabled\t";
    lines += utf8(text) + "\n";
  }
  return lines;
}

void write_beside_self(const std::string& text) {
  wchar_t self[MAX_PATH] = {};
  ::GetModuleFileNameW(g_self, self, MAX_PATH);
  const std::wstring target = std::wstring(self) + L"." + std::to_wstring(::GetCurrentProcessId()) + L".txt";
  const std::wstring partial = target + L".part";
  HANDLE file =
      ::CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  ::CloseHandle(file);
  ::MoveFileExW(partial.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
}

DWORD WINAPI read_and_close(void*) {
  std::string text;
  if (HWND popup = open_popup()) text = entries(reinterpret_cast<HMENU>(::SendMessageW(popup, MN_GETHMENU, 0, 0)));
  write_beside_self(text);
  ::EndMenu();
  ::FreeLibraryAndExitThread(g_self, 0);
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, void*) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  g_self = self;
  ::DisableThreadLibraryCalls(self);
  if (HANDLE worker = ::CreateThread(nullptr, 0, read_and_close, nullptr, 0, nullptr)) ::CloseHandle(worker);
  return TRUE;
}
