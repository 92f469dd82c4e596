#pragma once
// Which font families the page names in the shell's window, given the families the system has.

#include <functional>
#include <string>
#include <string_view>

namespace quillon::desktop::gtk {

// The user style rules that make the page's sans-serif and monospace lists name only families the
// system has, the Linux CJK families first, ahead of the generic family.
std::string page_font_rules(const std::function<bool(std::string_view family)>& installed);

}  // namespace quillon::desktop::gtk
