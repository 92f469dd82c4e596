#pragma once
// The desktop program's shell: the single-instance guard, the main window on the page, the tray,
// the page's command bridge and the event loop. The program's own start-up order, hooks and texts
// live in app/desktop_app.h; the shell only carries them.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/command_outcome.h"
#include "base/result.h"
#include "desktop/window_shell.h"

namespace quillon::desktop {

struct MainWindowConfig {
  std::string label;
  std::string title;
  int width = 0;  // initial inner size in logical pixels
  int height = 0;
  int min_width = 0;
  int min_height = 0;
};

struct DesktopConfig {
  std::string application_id;  // reverse-domain name; one running program per user
  MainWindowConfig main_window;
};

struct TrayMenuEntry {
  std::string id;
  std::string text;
  bool enabled = true;
};

struct TrayConfig {
  std::string id;
  std::string tooltip;
  // One of the shell's tray pictures, by name; empty or unknown: the program's own icon.
  std::string icon;
  std::vector<TrayMenuEntry> menu;
};

// Everything the shell calls back into, always on the event-loop thread.
struct DesktopHooks {
  // Once, when the event loop is ready. A failure ends the program with that text.
  std::function<Status()> setup;
  // A window was asked to close; false cancels the close.
  std::function<bool(std::string_view label)> close_requested;
  // The loop is about to end, whatever the cause (tray, window system, signal).
  std::function<void()> exit_requested;
  // The loop has ended.
  std::function<void()> exited;
  // The program was started again by the same user.
  std::function<void()> second_instance;
  std::function<void(std::string_view entry_id)> tray_menu;
  // A left click on the tray icon, where the tray host reports one.
  std::function<void()> tray_activated;
  // A named command from the page or from `quillon invoke`. `reply` may be called on any thread.
  std::function<void(std::string_view command, const Json& args, CommandReply reply)> dispatch;
};

class DesktopShell : public WindowShell {
 public:
  // Runs the program until its event loop ends and answers the exit code. A second start hands
  // over to the running program and answers 0. The error is the shell's text when the
  // application cannot be built.
  virtual Result<int> run(const DesktopConfig& config, DesktopHooks hooks) = 0;
  // Builds the tray icon and its menu; menu choices go to the tray_menu hook.
  virtual Status build_tray(const TrayConfig& config) = 0;
  // Shows the built tray anew: its icon, tooltip and menu (the id stays); nothing before it is built.
  virtual void update_tray(const TrayConfig& config) = 0;
  // Runs `work` on the event-loop thread soon; callable from any thread. Work posted after the
  // loop has ended is dropped.
  virtual void post(std::function<void()> work) = 0;
};

std::unique_ptr<DesktopShell> make_desktop_shell();

// Runs a command inside the desktop program of this user when one is running. None when none
// runs; otherwise its answer, or the error text when it could not be asked or did not answer.
std::optional<Result<CommandOutcome>> forward_to_running_program(std::string_view application_id,
                                                                 std::string_view command, const Json& args);

}  // namespace quillon::desktop
