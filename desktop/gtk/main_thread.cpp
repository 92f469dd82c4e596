#include "desktop/gtk/main_thread.h"

#include <glib.h>

namespace quillon::desktop::gtk {

void run_on_main_thread(std::function<void()> work) {
  // g_idle_add always runs the callback from the main loop; g_main_context_invoke would run it
  // at once on a thread that happens to own the context.
  auto* job = new std::function<void()>(std::move(work));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace quillon::desktop::gtk
