#pragma once
// How the window's web processes run their pages' scripts: set in the environment they inherit.

#include <gio/gio.h>

namespace quillon::desktop::gtk {

// Runs every page's script in JavaScriptCore's interpreter. Call before WebKit starts a web process
// and before the program starts any other thread. A value the user has set is left as it is.
void run_page_scripts_interpreted();

// Keeps what run_page_scripts_interpreted() set out of the environment of a program the window
// starts, such as the browser for an outside address; a value the user set still goes along.
void keep_page_script_settings_from(GAppLaunchContext* context);

}  // namespace quillon::desktop::gtk
