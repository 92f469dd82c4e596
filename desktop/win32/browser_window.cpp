/*
 * Shows the page in an installed browser started as a process of its own, and keeps that process's
 * handle and id to ask whether it runs, raise its windows or end it. The browser is chosen by
 * pick_browser from registry entries and program folders. If none is found, the address goes to
 * the shell's default handler, and no process is tracked.
 */
#include "desktop/win32/browser_window.h"

#include <shellapi.h>

#include "platform/windows/command_line.h"
#include "platform/windows/unicode.h"
#include "platform/windows/win_error.h"

namespace quillon::desktop::win32 {
namespace {

std::optional<std::filesystem::path> app_path_in(HKEY root, std::string_view program_name) {
  const std::wstring key =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + widen(std::string(program_name));
  wchar_t value[MAX_PATH * 2] = {};
  // In bytes, as RegGetValueW counts, not in characters.
  DWORD size = sizeof(value);
  if (::RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ, nullptr, value, &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  std::wstring text(value);
  // The registered path may be in quotes, which are no part of a file name; a lone quote is left
  // alone.
  if (text.size() >= 2 && text.front() == L'"' && text.back() == L'"') text = text.substr(1, text.size() - 2);
  return std::filesystem::path(text);
}

std::filesystem::path environment_folder(const wchar_t* name) {
  wchar_t value[MAX_PATH * 2] = {};
  const DWORD length = ::GetEnvironmentVariableW(name, value, MAX_PATH * 2);
  // A value that does not fit returns the size it needs, so the buffer cannot be used and the
  // folder counts as unset.
  if (length == 0 || length >= MAX_PATH * 2) return {};
  return std::filesystem::path(std::wstring(value, length));
}

struct RaiseSearch {
  DWORD process_id;
  bool found = false;
};

BOOL CALLBACK raise_if_owned(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<RaiseSearch*>(data);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  // Windows owned by another window, such as dialogs, are passed over. TRUE keeps the enumeration
  // going, here and after a match, so every fitting top-level window is handled.
  if (owner != search->process_id || !::IsWindowVisible(window) || ::GetWindow(window, GW_OWNER) != nullptr)
    return TRUE;
  if (::IsIconic(window)) ::ShowWindow(window, SW_RESTORE);
  ::SetForegroundWindow(window);
  search->found = true;
  return TRUE;
}

}  // namespace

std::optional<Browser> installed_browser() {
  const BrowserLookup lookup{
      .app_path = [](std::string_view name) -> std::optional<std::filesystem::path> {
        // The user's own entry wins over the machine-wide one.
        if (auto mine = app_path_in(HKEY_CURRENT_USER, name)) return mine;
        return app_path_in(HKEY_LOCAL_MACHINE, name);
      },
      .is_file =
          [](const std::filesystem::path& path) {
            std::error_code ignored;
            return std::filesystem::is_regular_file(path, ignored);
          },
      .program_files = environment_folder(L"ProgramFiles"),
      .program_files_x86 = environment_folder(L"ProgramFiles(x86)"),
      .local_app_data = environment_folder(L"LOCALAPPDATA"),
  };
  return pick_browser(lookup);
}

Status BrowserWindow::open(const AppWindow& window) {
  close();
  const auto browser = installed_browser();
  if (!browser) {
    const auto opened = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", widen(window.url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW reports success with a value above 32. process_ stays empty on this path, so
    // is_open answers false and close ends nothing.
    if (opened <= 32) return fail("no browser could show the page: " + last_error_text());
    return {};
  }
  // Kept in a writable string because CreateProcessW may change the command line it is given.
  std::wstring command_line = make_command_line(browser->program, app_window_arguments(window));
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(browser->program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &started))
    return fail(std::string(browser_name(browser->kind)) + " could not be started: " + last_error_text());
  ::CloseHandle(started.hThread);
  process_.reset(started.hProcess);
  // The id stays unique to this process while its handle is held, so bring_forward cannot match a
  // later process that reuses the number.
  process_id_ = started.dwProcessId;
  return {};
}

// A wait of zero only polls: a timeout means the process has not ended yet.
bool BrowserWindow::is_open() const { return process_ && ::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT; }

bool BrowserWindow::bring_forward() const {
  if (!is_open()) return false;
  RaiseSearch search{process_id_};
  ::EnumWindows(raise_if_owned, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

void BrowserWindow::close() {
  // Ends the process at once, with no chance to save anything. open calls this first, so at most
  // one started browser is tracked.
  if (is_open()) ::TerminateProcess(process_.get(), 0);
  process_.reset();
  process_id_ = 0;
}

}  // namespace quillon::desktop::win32
