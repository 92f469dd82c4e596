#pragma once
// The desktop program: its static configuration, the hooks the window shell calls at start, on
// window events and at exit, the tray's handlers, and `run_desktop`, which assembles them.

#include <string_view>

#include "app/tray_view.h"
#include "core/app_context.h"
#include "desktop/desktop_shell.h"

namespace quillon {

inline constexpr std::string_view kApplicationId = "io.quillon.Shield";
inline constexpr std::string_view kMainWindowLabel = "main";

desktop::DesktopConfig desktop_config();

// Un-minimises, shows and focuses the main window; nothing when there is none.
void show_main_window(desktop::WindowShell& shell);

// Close hook: the main window is hidden instead of closed until an exit was requested.
// Answers whether the close proceeds.
bool on_close_requested(AppContext& ctx, std::string_view label);
// The shell is about to end its loop: marks the exit and puts the network back.
void on_exit_requested(AppContext& ctx);
// The loop has ended: puts the network back.
void on_exit(AppContext& ctx);

void on_tray_menu(AppContext& ctx, std::string_view entry_id);
void on_tray_activated(AppContext& ctx);
void on_second_instance(AppContext& ctx);

// Runs the whole desktop program on the given shell; answers the process exit code.
int run_desktop(desktop::DesktopShell& shell, Services services);

}  // namespace quillon
