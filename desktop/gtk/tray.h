#pragma once
// The tray icon: an AppIndicator (StatusNotifierItem) with a menu. Trays report a left click on
// the icon as the item's Activate call, which AppIndicator itself does not implement, so it is
// answered here on the item's own bus connection.

#include <functional>
#include <memory>
#include <string>

#include "base/result.h"
#include "desktop/desktop_shell.h"

namespace quillon::desktop::gtk {

struct TrayIcon {
  std::string name;        // icon name; empty for none
  std::string theme_path;  // extra folder to look the name up in; empty for none
  // Whether a picture of the config's icon name may be shown in place of `name`.
  std::function<bool(std::string_view name)> has_picture;
};

struct TrayHandlers {
  std::function<void(std::string_view entry_id)> menu;
  std::function<void()> activated;
};

class Tray {
 public:
  virtual ~Tray() = default;
  // The same item shown anew: icon, title and menu.
  virtual void update(const TrayConfig& config) = 0;
};

Result<std::unique_ptr<Tray>> build_tray(const TrayConfig& config, const TrayIcon& icon, TrayHandlers handlers);

}  // namespace quillon::desktop::gtk
