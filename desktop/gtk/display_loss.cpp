/*
 * Puts its own handler in place of Xlib's I/O error handler, runs the registered function from it,
 * then passes the error on to the handler it replaced.
 */
#include "desktop/gtk/display_loss.h"

#include "desktop/gtk/selftest_log.h"

// Last: Xlib defines macros (Status, Bool) that clash with names of the program.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace quillon::desktop::gtk {
namespace {

std::function<void()>* g_last_words = nullptr;
XIOErrorHandler g_previous_handler = nullptr;

int on_io_error(Display* display) {
  selftest_note({{"event", "display_lost"}});
  if (g_last_words) {
    // Taken out and cleared before the call, so another I/O error raised while it runs does not
    // start it again.
    auto last_words = std::move(*g_last_words);
    g_last_words = nullptr;
    last_words();
  }
  return g_previous_handler ? g_previous_handler(display) : 1;
}

}  // namespace

void on_display_loss(GdkDisplay* display, std::function<void()> last_words) {
  // Without a display, or on a backend other than X11, nothing is installed and last_words is
  // dropped.
  if (!display || !GDK_IS_X11_DISPLAY(display)) return;
  delete g_last_words;
  g_last_words = new std::function<void()>(std::move(last_words));
  g_previous_handler = XSetIOErrorHandler(on_io_error);
}

}  // namespace quillon::desktop::gtk
