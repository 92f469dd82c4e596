/*
 * Plain tests on values the callers have already fetched; a missing sender or an unknown user
 * fails them.
 */
#include "desktop/gtk/caller_check.h"

namespace quillon::desktop::gtk {

bool is_invoke_call(std::string_view method, std::optional<std::string_view> sender) {
  return method == "Invoke" && sender.has_value();
}

bool is_own_user(std::optional<std::uint32_t> bus_user, std::uint32_t own_user) {
  return bus_user.has_value() && *bus_user == own_user;
}

}  // namespace quillon::desktop::gtk
