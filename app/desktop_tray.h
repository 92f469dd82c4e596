#pragma once
// The tray kept in step with the shield: rebuilt at start and after every command, when what it
// shows has changed; and its switch and restore entries, which run the page's own commands. A
// failure of those is kept for the page and the main window is opened on it.

#include <optional>
#include <string_view>

#include "app/tray_view.h"
#include "core/app_context.h"
#include "core/command_table.h"
#include "desktop/desktop_shell.h"

namespace quillon {

class DesktopTray {
 public:
  DesktopTray(desktop::DesktopShell& shell, AppContext& ctx, const CommandTable& table)
      : shell_(shell), ctx_(ctx), table_(table) {}

  // On the event loop: builds the tray as the host is now.
  Status build();
  // On the event loop: works the state out again and updates the tray when it changed.
  void refresh();
  // Any thread: a refresh on the event loop soon.
  void refresh_soon();
  // On the event loop: runs the switch or the restore; false for the other entries.
  bool on_menu(std::string_view entry_id);

 private:
  TrayShieldState state_now();
  void run(std::string_view command);

  desktop::DesktopShell& shell_;
  AppContext& ctx_;
  const CommandTable& table_;
  std::optional<TrayShieldState> shown_;
};

}  // namespace quillon
