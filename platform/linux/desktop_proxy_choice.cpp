/*
 * Walks the desktop list in order and lets the first name it knows decide, ignoring case and
 * surrounding blanks.
 */
#include "platform/linux/desktop_proxy_choice.h"

#include <algorithm>
#include <array>
#include <string>

#include "base/text.h"

namespace quillon::platform {
namespace {

// Desktops whose browsers read the GNOME proxy setting.
constexpr std::array<std::string_view, 8> kGnomeProxyDesktops = {"gnome",    "unity",  "x-cinnamon", "cinnamon",
                                                                 "pantheon", "budgie", "deepin",     "ukui"};

}  // namespace

DesktopProxySetting proxy_setting_for_desktop(std::string_view xdg_current_desktop) {
  if (trim_ascii(xdg_current_desktop).empty()) return DesktopProxySetting::gnome;
  // Unknown names are passed over: ubuntu:GNOME skips ubuntu and yields gnome, while KDE:GNOME
  // stops at kde. A list without a known name, such as XFCE, falls through to none.
  for (const std::string& entry : split(xdg_current_desktop, ":")) {
    const std::string name = ascii_lower(trim_ascii(entry));
    if (name == "kde") return DesktopProxySetting::kde;
    if (std::ranges::find(kGnomeProxyDesktops, name) != kGnomeProxyDesktops.end()) return DesktopProxySetting::gnome;
  }
  return DesktopProxySetting::none;
}

}  // namespace quillon::platform
