#pragma once
// Hands work to the event-loop thread (GLib's default main context) from any thread.

#include <chrono>
#include <functional>

namespace quillon::desktop::gtk {

// With `after`, the work waits that long on the event loop first.
void run_on_main_thread(std::function<void()> work, std::chrono::milliseconds after = {});

}  // namespace quillon::desktop::gtk
