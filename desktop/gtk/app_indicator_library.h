#pragma once
// The AppIndicator functions the tray calls, from the library opened when the tray is built: the
// window's start neither loads it (with its menu and D-Bus libraries) nor searches it for symbols.

#include <libayatana-appindicator/app-indicator.h>

#include "base/result.h"

namespace quillon::desktop::gtk {

struct AppIndicatorLibrary {
  decltype(&::app_indicator_new) create = nullptr;
  decltype(&::app_indicator_set_icon_theme_path) set_icon_theme_path = nullptr;
  decltype(&::app_indicator_set_title) set_title = nullptr;
  decltype(&::app_indicator_set_menu) set_menu = nullptr;
  decltype(&::app_indicator_set_status) set_status = nullptr;
  decltype(&::app_indicator_set_icon_full) set_icon = nullptr;
};

// The library, opened once; later calls answer the same table or the same error.
Result<const AppIndicatorLibrary*> app_indicator_library();

}  // namespace quillon::desktop::gtk
