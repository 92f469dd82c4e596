#pragma once
// When the connection to the X display is lost (the session ended under the program), GDK ends
// the process at once. This runs `last_words` first, so the exit cleanup still happens.

#include <functional>

#include <gdk/gdk.h>

namespace quillon::desktop::gtk {

void on_display_loss(GdkDisplay* display, std::function<void()> last_words);

}  // namespace quillon::desktop::gtk
