#pragma once
// The page program: the windows on web views (the main window on the page, the check-up window)
// run in a process of their own, so that the tray program links no web engine and weighs little
// while it waits. The tray program starts it when a window is wanted and ends it when none is.

#include <functional>
#include <memory>

#include "base/json.h"
#include "base/result.h"

namespace quillon::desktop::gtk {

struct PageProcessHandlers {
  // One message of the page program, on the event-loop thread.
  std::function<void(const Json& message)> message;
  // The page program has gone (ended, crashed, or lost its display); nothing more arrives.
  std::function<void()> ended;
};

class PageProcess {
 public:
  virtual ~PageProcess() = default;
  // Dropped once the program has gone.
  virtual void send(const Json& message) = 0;
  // False once the program has gone.
  virtual bool running() const = 0;
};

// Starts the page program found beside this program (the build folder) or in its libexec folder
// (an installed package). Ending the PageProcess closes the channel, and the program ends with it.
// The error is the shell's text.
Result<std::unique_ptr<PageProcess>> start_page_process(PageProcessHandlers handlers);

}  // namespace quillon::desktop::gtk
