#pragma once
// The launcher's start-up notice (DESKTOP_STARTUP_ID on X11, XDG_ACTIVATION_TOKEN on Wayland) is
// meant for the first window the program shows, and the tray program shows none: it takes the
// notice before GTK reads it and hands it to the first page program, whose main window then ends
// the launcher's busy sign and gets the focus.

#include <gio/gio.h>

namespace quillon::desktop::gtk {

// Call before GTK starts and before the program starts any other thread.
void take_startup_notice();

// Gives the notice to the program `launcher` starts, the first time only.
void hand_startup_notice(GSubprocessLauncher* launcher);

}  // namespace quillon::desktop::gtk
