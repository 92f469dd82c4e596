#pragma once
// The tray program draws no window of its own, yet GDK on X11 opens the system's GL when it starts,
// to choose its visuals; with Mesa's software renderer that maps libLLVM and the renderer, about
// 30 MiB that would stay resident all day. The tray program keeps GL closed; its page program,
// whose windows draw, gets the setting the user had.

#include <gio/gio.h>

namespace quillon::desktop::gtk {

// Call before GTK starts and before the program starts any other thread. A value the user has set
// is left as it is.
void keep_gl_closed();

// Gives the page program the user's own setting back.
void give_gl_setting_back(GSubprocessLauncher* launcher);

}  // namespace quillon::desktop::gtk
