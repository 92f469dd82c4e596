#include "desktop/gtk/main_thread.h"

#include <glib.h>

namespace quillon::desktop::gtk {

namespace {

gboolean run_job(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_job(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void run_on_main_thread(std::function<void()> work, std::chrono::milliseconds after) {
  // g_idle_add always runs the callback from the main loop; g_main_context_invoke would run it
  // at once on a thread that happens to own the context.
  auto* job = new std::function<void()>(std::move(work));
  if (after.count() > 0)
    g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(after.count()), run_job, job, delete_job);
  else
    g_idle_add_full(G_PRIORITY_DEFAULT, run_job, job, delete_job);
}

}  // namespace quillon::desktop::gtk
