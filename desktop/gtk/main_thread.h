#pragma once
// Hands work to the event-loop thread (GLib's default main context) from any thread.

#include <functional>

namespace quillon::desktop::gtk {

void run_on_main_thread(std::function<void()> work);

}  // namespace quillon::desktop::gtk
