#pragma once
// The desktop program's windows, looked up by label. Every call is made on the event-loop thread.
// Un-minimise, show and focus never report failure: each step is attempted on its own.

#include <string>
#include <string_view>

#include "base/result.h"

namespace quillon::desktop {

// A window showing an outside web page directly in its own web view.
struct WebWindowRequest {
  std::string label;
  std::string url;
  std::string title;
  int width = 0;  // inner size in logical pixels
  int height = 0;
};

class WindowShell {
 public:
  virtual ~WindowShell() = default;

  virtual bool has_window(std::string_view label) = 0;
  // Un-minimises, shows and focuses the window, in that order; nothing when there is none.
  virtual void present(std::string_view label) = 0;
  virtual void hide(std::string_view label) = 0;
  virtual void focus(std::string_view label) = 0;
  // The error is the shell's text.
  virtual Status open_web_window(const WebWindowRequest& request) = 0;
  // A fresh load of the address in the window's web view. The error is the shell's text.
  virtual Status navigate(std::string_view label, std::string_view url) = 0;
  // Ends the event loop; the program then exits with this code.
  virtual void exit(int code) = 0;
};

}  // namespace quillon::desktop
