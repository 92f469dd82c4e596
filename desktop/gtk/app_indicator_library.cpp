/*
 * Opens the library by its soname and fills one static table with its function pointers. The first
 * request does the work and keeps the outcome, success or failure, so a failed opening is not
 * tried again.
 */
#include "desktop/gtk/app_indicator_library.h"

#include "platform/linux/loaded_library.h"

namespace quillon::desktop::gtk {
namespace {

constexpr const char* kSoname = "libayatana-appindicator3.so.1";

Result<const AppIndicatorLibrary*> load() {
  static AppIndicatorLibrary table;
  auto handle = platform::open_library(kSoname);
  if (!handle) return fail(handle.error());
  // The list is built in full before the loop body first runs: all six lookups are made, then the
  // first failure in list order is the one reported.
  for (Status taken :
       {platform::take_function(*handle, kSoname, "app_indicator_new", table.create),
        platform::take_function(*handle, kSoname, "app_indicator_set_icon_theme_path", table.set_icon_theme_path),
        platform::take_function(*handle, kSoname, "app_indicator_set_title", table.set_title),
        platform::take_function(*handle, kSoname, "app_indicator_set_menu", table.set_menu),
        platform::take_function(*handle, kSoname, "app_indicator_set_status", table.set_status),
        platform::take_function(*handle, kSoname, "app_indicator_set_icon_full", table.set_icon)})
    if (!taken) return fail(taken.error());
  return &table;
}

}  // namespace

Result<const AppIndicatorLibrary*> app_indicator_library() {
  static const Result<const AppIndicatorLibrary*> library = load();
  return library;
}

}  // namespace quillon::desktop::gtk
