#pragma once
// Who may run commands in the running program over the session bus: only calls of its method
// Invoke that came through the bus, from a connection the bus says belongs to the program's own
// user. The same user test keeps `quillon invoke` from handing commands to another user's program.

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillon::desktop::gtk {

// The call is Invoke and names its sender (a call from a direct peer connection names none, so the
// bus cannot be asked whose it is).
bool is_invoke_call(std::string_view method, std::optional<std::string_view> sender);

// `bus_user`: the bus's answer to GetConnectionUnixUser for the other side, none when it gave none.
bool is_own_user(std::optional<std::uint32_t> bus_user, std::uint32_t own_user);

}  // namespace quillon::desktop::gtk
