// The desktop shell on Windows: a hidden top-level window owns the tray icon and receives the
// session's end; the page is served on 127.0.0.1 and shown in a browser's app window; a named
// mutex keeps one program per user session. Every hook runs on the thread of the message loop.
#include <windows.h>
#include <shellapi.h>

#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include "desktop/desktop_shell.h"
#include "platform/paths.h"
#include "desktop/win32/browser_window.h"
#include "desktop/win32/command_pipe.h"
#include "desktop/win32/page_files.h"
#include "desktop/page_request.h"
#include "desktop/page_server.h"
#include "desktop/win32/tray_picture.h"
#include "platform/windows/unicode.h"
#include "platform/windows/win_error.h"

namespace quillon::desktop {
namespace {

constexpr UINT kTrayMessage = WM_APP + 1;
constexpr UINT kRunQueued = WM_APP + 2;
constexpr UINT kShowRequested = WM_APP + 3;
constexpr UINT kFirstMenuCommand = 100;
constexpr UINT_PTR kWatchTimer = 1;
constexpr wchar_t kWindowClass[] = L"quillon.desktop.shell";

std::wstring instance_name(std::string_view application_id) {
  return L"Local\\quillon-" + platform::widen(application_id);
}

// The main window's browser keeps the first profile folder; every other window has one of its own.
std::filesystem::path browser_profile(std::string_view label, std::string_view main_label) {
  const auto base = platform::local_app_data_dir();
  const std::filesystem::path app = (base ? *base : std::filesystem::path(".")) / "quillon";
  return label == main_label ? app / "browser-profile" : app / ("browser-profile-" + std::string(label));
}

class Win32DesktopShell final : public DesktopShell {
 public:
  Result<int> run(const DesktopConfig& config, DesktopHooks hooks) override;
  Status build_tray(const TrayConfig& config) override;
  void update_tray(const TrayConfig& config) override;
  void post(std::function<void()> work) override { post_to_loop(std::move(work)); }

  bool has_window(std::string_view label) override;
  void present(std::string_view label) override;
  void hide(std::string_view) override {}
  void focus(std::string_view label) override { present(label); }
  Status open_web_window(const WebWindowRequest& request) override;
  Status navigate(std::string_view label, std::string_view url) override;
  void exit(int code) override;

 private:
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  void post_to_loop(std::function<void()> task);
  void run_queued();
  void add_tray_icon();
  HICON tray_picture();
  void show_tray_menu();
  void watch_main_window();
  void note(const std::string& title, const std::string& text);
  Status open_main_window();

  DesktopConfig config_;
  DesktopHooks hooks_;
  HWND window_ = nullptr;
  int exit_code_ = 0;
  bool ending_ = false;
  TrayConfig tray_;
  bool tray_shown_ = false;
  std::map<std::string, win32::UniqueIcon, std::less<>> tray_pictures_;
  UINT taskbar_created_ = ::RegisterWindowMessageW(L"TaskbarCreated");
  bool close_noted_ = false;
  std::string page_address_;
  std::unique_ptr<PageServer> server_;
  win32::CommandPipeServer pipe_;
  std::map<std::string, win32::BrowserWindow, std::less<>> windows_;
  std::map<std::string, WebWindowRequest, std::less<>> web_requests_;
  std::mutex queue_mutex_;
  std::deque<std::function<void()>> queue_;
};

Win32DesktopShell* g_shell = nullptr;

Result<int> Win32DesktopShell::run(const DesktopConfig& config, DesktopHooks hooks) {
  config_ = config;
  hooks_ = std::move(hooks);
  platform::UniqueHandle instance(::CreateMutexW(nullptr, TRUE, instance_name(config.application_id).c_str()));
  if (!instance) return fail("the single-instance guard could not be made: " + platform::last_error_text());
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    if (HWND running = ::FindWindowW(kWindowClass, nullptr)) {
      DWORD owner = 0;
      ::GetWindowThreadProcessId(running, &owner);
      ::AllowSetForegroundWindow(owner);
      ::PostMessageW(running, kShowRequested, 0, 0);
    }
    return 0;
  }

  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = ::GetModuleHandleW(nullptr);
  window_class.lpszClassName = kWindowClass;
  if (!::RegisterClassExW(&window_class)) return fail("the shell's window class: " + platform::last_error_text());
  g_shell = this;
  // A hidden top-level window: message-only windows never hear of the session's end.
  window_ = ::CreateWindowExW(WS_EX_TOOLWINDOW, kWindowClass, L"quillon", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                              window_class.hInstance, nullptr);
  if (!window_) return fail("the shell's window: " + platform::last_error_text());

  auto secret = make_launch_secret();
  if (!secret) return fail(secret.error());
  PageServerHooks server_hooks{
      .dispatch =
          [this](std::string_view command, const Json& args, CommandReply reply) {
            post_to_loop([this, command = std::string(command), args, reply = std::move(reply)]() mutable {
              hooks_.dispatch(command, args, std::move(reply));
            });
          },
      .open_outside = [](std::string_view url) -> Status {
        const auto opened = reinterpret_cast<INT_PTR>(
            ::ShellExecuteW(nullptr, L"open", platform::widen(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
        if (opened <= 32) return fail("the address could not be opened: " + platform::last_error_text());
        return {};
      },
  };
  server_ = std::make_unique<PageServer>(win32::compiled_page_file, *secret, std::move(server_hooks));
  const auto port = server_->start();
  if (!port) return fail(port.error());
  page_address_ = page_origin_text(*port) + "/#k=" + *secret;
  // Without the pipe a `quillon invoke` would run its command beside this program instead of in it.
  const Status piped =
      pipe_.start(config.application_id, [this](std::string_view command, const Json& args, CommandReply reply) {
        post_to_loop([this, command = std::string(command), args, reply = std::move(reply)]() mutable {
          hooks_.dispatch(command, args, std::move(reply));
        });
      });
  if (!piped) return fail(piped.error());

  if (hooks_.setup)
    if (Status ready = hooks_.setup(); !ready) return fail(ready.error());
  if (Status opened = open_main_window(); !opened) note("quillon", opened.error());
  ::SetTimer(window_, kWatchTimer, 1000, nullptr);

  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  if (!ending_ && hooks_.exit_requested) hooks_.exit_requested();
  if (hooks_.exited) hooks_.exited();
  server_->stop();
  pipe_.stop();
  run_queued();
  for (auto& [label, window] : windows_) window.close();
  g_shell = nullptr;
  return exit_code_;
}

Status Win32DesktopShell::open_main_window() {
  const auto& main = config_.main_window;
  if (!win32::installed_browser())
    note("quillon", "没有找到 Microsoft Edge、Chrome 或 Brave：quillon 的页面在默认浏览器中打开。");
  return windows_[main.label].open({page_address_, browser_profile(main.label, main.label), main.width, main.height});
}

// The icon is added again whenever the taskbar is made anew (Explorer restarted, or not yet up at
// log-in, when the first try fails): a missing taskbar does not end the program.
Status Win32DesktopShell::build_tray(const TrayConfig& config) {
  tray_ = config;
  add_tray_icon();
  return {};
}

void Win32DesktopShell::add_tray_icon() {
  NOTIFYICONDATAW icon{};
  icon.cbSize = sizeof(icon);
  icon.hWnd = window_;
  icon.uID = 1;
  icon.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  icon.uCallbackMessage = kTrayMessage;
  icon.hIcon = tray_picture();
  ::lstrcpynW(icon.szTip, platform::widen(tray_.tooltip).c_str(), ARRAYSIZE(icon.szTip));
  tray_shown_ = ::Shell_NotifyIconW(NIM_ADD, &icon) != FALSE;
}

// The picture of the tray's state, drawn once per name; the program's icon for any other name.
HICON Win32DesktopShell::tray_picture() {
  if (!tray_.icon.empty()) {
    auto found = tray_pictures_.find(tray_.icon);
    if (found == tray_pictures_.end())
      found = tray_pictures_.emplace(tray_.icon, win32::draw_tray_picture(tray_.icon)).first;
    if (found->second) return found->second.get();
  }
  HICON own = ::LoadIconW(::GetModuleHandleW(nullptr), L"QUILLON");
  return own ? own : ::LoadIconW(nullptr, IDI_APPLICATION);
}

void Win32DesktopShell::update_tray(const TrayConfig& config) {
  tray_.tooltip = config.tooltip;
  tray_.icon = config.icon;
  tray_.menu = config.menu;
  if (!tray_shown_) return;
  NOTIFYICONDATAW icon{};
  icon.cbSize = sizeof(icon);
  icon.hWnd = window_;
  icon.uID = 1;
  icon.uFlags = NIF_ICON | NIF_TIP;
  icon.hIcon = tray_picture();
  ::lstrcpynW(icon.szTip, platform::widen(tray_.tooltip).c_str(), ARRAYSIZE(icon.szTip));
  ::Shell_NotifyIconW(NIM_MODIFY, &icon);
}

void Win32DesktopShell::note(const std::string& title, const std::string& text) {
  if (!tray_shown_) return;
  NOTIFYICONDATAW icon{};
  icon.cbSize = sizeof(icon);
  icon.hWnd = window_;
  icon.uID = 1;
  icon.uFlags = NIF_INFO;
  icon.dwInfoFlags = NIIF_INFO;
  ::lstrcpynW(icon.szInfoTitle, platform::widen(title).c_str(), ARRAYSIZE(icon.szInfoTitle));
  ::lstrcpynW(icon.szInfo, platform::widen(text).c_str(), ARRAYSIZE(icon.szInfo));
  ::Shell_NotifyIconW(NIM_MODIFY, &icon);
}

bool Win32DesktopShell::has_window(std::string_view label) {
  // The main window can always be shown again: a closed one is opened anew.
  if (label == config_.main_window.label) return true;
  const auto found = windows_.find(label);
  return found != windows_.end() && found->second.is_open();
}

void Win32DesktopShell::present(std::string_view label) {
  const auto found = windows_.find(label);
  if (found != windows_.end() && found->second.is_open()) {
    found->second.bring_forward();
    return;
  }
  if (label == config_.main_window.label) {
    if (Status opened = open_main_window(); !opened) note("quillon", opened.error());
  } else if (const auto request = web_requests_.find(label); request != web_requests_.end()) {
    (void)open_web_window(request->second);
  }
}

Status Win32DesktopShell::open_web_window(const WebWindowRequest& request) {
  web_requests_[request.label] = request;
  auto& window = windows_[request.label];
  if (window.is_open()) {
    window.bring_forward();
    return {};
  }
  return window.open(
      {request.url, browser_profile(request.label, config_.main_window.label), request.width, request.height});
}

Status Win32DesktopShell::navigate(std::string_view label, std::string_view url) {
  const auto request = web_requests_.find(label);
  if (request == web_requests_.end()) return fail("no such window: " + std::string(label));
  request->second.url = std::string(url);
  // A fresh load: the window's browser is started again on the address.
  windows_[request->second.label].close();
  return open_web_window(request->second);
}

void Win32DesktopShell::exit(int code) {
  exit_code_ = code;
  ending_ = true;
  if (tray_shown_) {
    NOTIFYICONDATAW icon{};
    icon.cbSize = sizeof(icon);
    icon.hWnd = window_;
    icon.uID = 1;
    ::Shell_NotifyIconW(NIM_DELETE, &icon);
    tray_shown_ = false;
  }
  ::PostQuitMessage(code);
}

void Win32DesktopShell::post_to_loop(std::function<void()> task) {
  {
    std::lock_guard lock(queue_mutex_);
    queue_.push_back(std::move(task));
  }
  ::PostMessageW(window_, kRunQueued, 0, 0);
}

void Win32DesktopShell::run_queued() {
  std::deque<std::function<void()>> tasks;
  {
    std::lock_guard lock(queue_mutex_);
    tasks.swap(queue_);
  }
  for (auto& task : tasks) task();
}

void Win32DesktopShell::show_tray_menu() {
  HMENU menu = ::CreatePopupMenu();
  for (size_t i = 0; i < tray_.menu.size(); ++i) {
    const UINT state = tray_.menu[i].enabled ? MF_ENABLED : MF_GRAYED;
    ::AppendMenuW(menu, MF_STRING | state, kFirstMenuCommand + i, platform::widen(tray_.menu[i].text).c_str());
  }
  POINT cursor{};
  ::GetCursorPos(&cursor);
  ::SetForegroundWindow(window_);
  ::TrackPopupMenu(menu, TPM_RIGHTBUTTON, cursor.x, cursor.y, 0, window_, nullptr);
  ::PostMessageW(window_, WM_NULL, 0, 0);
  ::DestroyMenu(menu);
}

// The page's window closed by the user: quillon keeps running in the tray, said once.
void Win32DesktopShell::watch_main_window() {
  const auto found = windows_.find(config_.main_window.label);
  if (close_noted_ || found == windows_.end() || found->second.is_open()) return;
  close_noted_ = true;
  note("quillon", "quillon 仍在托盘中运行；点击托盘图标可重新打开窗口。");
}

LRESULT CALLBACK Win32DesktopShell::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (g_shell && g_shell->window_ == window) return g_shell->handle(message, wparam, lparam);
  return ::DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32DesktopShell::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case kTrayMessage:
      if (LOWORD(lparam) == WM_LBUTTONUP && hooks_.tray_activated) hooks_.tray_activated();
      if (LOWORD(lparam) == WM_RBUTTONUP || LOWORD(lparam) == WM_CONTEXTMENU) show_tray_menu();
      return 0;
    case WM_COMMAND:
      if (const size_t entry = LOWORD(wparam) - kFirstMenuCommand;
          entry < tray_.menu.size() && tray_.menu[entry].enabled && hooks_.tray_menu)
        hooks_.tray_menu(tray_.menu[entry].id);
      return 0;
    case kRunQueued:
      run_queued();
      return 0;
    case kShowRequested:
      if (hooks_.second_instance) hooks_.second_instance();
      return 0;
    case WM_TIMER:
      watch_main_window();
      return 0;
    case WM_CLOSE:
      // Asked to quit from outside (the uninstaller): as the tray's quit, the network goes back first.
      if (!ending_) {
        ending_ = true;
        if (hooks_.exit_requested) hooks_.exit_requested();
      }
      exit(0);
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      // The session ends once this returns: the network goes back first.
      if (wparam && !ending_) {
        ending_ = true;
        if (hooks_.exit_requested) hooks_.exit_requested();
      }
      return 0;
    default:
      if (message == taskbar_created_ && !ending_) add_tray_icon();
      return ::DefWindowProcW(window_, message, wparam, lparam);
  }
}

}  // namespace

std::unique_ptr<DesktopShell> make_desktop_shell() { return std::make_unique<Win32DesktopShell>(); }

std::optional<Result<CommandOutcome>> forward_to_running_program(std::string_view application_id,
                                                                 std::string_view command, const Json& args) {
  return win32::ask_running_program(application_id, command, args);
}

}  // namespace quillon::desktop
