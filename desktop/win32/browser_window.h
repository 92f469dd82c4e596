#pragma once
// A page shown in a browser's app window: the browser process this program started for it, found
// again to bring its window forward, or started anew once it has ended.

#include <windows.h>

#include <filesystem>
#include <string>

#include "base/result.h"
#include "desktop/browser_launch.h"
#include "platform/windows/win_handle.h"

namespace quillon::desktop::win32 {

class BrowserWindow {
 public:
  // Starts the browser (the chosen one, else the default browser through the shell) on `window`.
  // The error is the system's text.
  Status open(const AppWindow& window);
  bool is_open() const;
  // Restores and raises the browser's top-level windows; false when none was found.
  bool bring_forward() const;
  // Ends the browser process this program started (it runs on a profile of this program's own).
  void close();

 private:
  UniqueHandle process_;
  DWORD process_id_ = 0;
};

// The installed browser to use, asked of this machine's registry and folders.
std::optional<Browser> installed_browser();

}  // namespace quillon::desktop::win32
