#pragma once
// The page program's windows on web views: the main window on the page with its bridge, and the
// windows on outside pages. It does what the tray program says over the channel and reports what
// the user did; it decides nothing itself.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "base/json.h"
#include "desktop/desktop_shell.h"
#include "desktop/gtk/bridge.h"
#include "desktop/gtk/line_channel.h"
#include "platform/linux/gobject_ptr.h"

namespace quillon::desktop::gtk {

class PageWindows {
 public:
  // Takes the channel's descriptor. `ended` runs once, when the tray program has gone.
  PageWindows(int channel_fd, std::function<void()> ended);
  ~PageWindows();

 private:
  struct WindowEntry {
    GtkWidget* window;
    WebKitWebView* view;
  };

  void on_message(const Json& message);
  void present(const std::string& label);
  void open(const WebWindowRequest& request);
  void navigate(const std::string& label, const std::string& url);
  void answer(const Json& message);
  void build_main_window();
  WebKitWebView* new_view(WebKitUserContentManager* content);
  GtkWidget* new_window(const std::string& label, const std::string& title, int width, int height, WebKitWebView* view);
  GtkWidget* window_of(const std::string& label) const;

  static gboolean on_delete(GtkWidget* window, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget* window, gpointer self);

  MainWindowConfig main_;
  LineChannel channel_;
  BridgeHandlers bridge_handlers_;
  PageCallHandler main_bridge_;
  std::map<int64_t, CommandReply> pending_calls_;
  int64_t next_call_ = 0;
  platform::GObjectPtr<WebKitWebContext> web_context_;
  std::map<std::string, WindowEntry, std::less<>> windows_;
};

}  // namespace quillon::desktop::gtk
