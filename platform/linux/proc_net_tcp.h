#pragma once
// The lines of the kernel's TCP socket tables (/proc/net/tcp, /proc/net/tcp6):
//   "  0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000  0 12345 ..."
// whitespace-separated columns: slot, local address:port, remote address:port, state, …, uid, …,
// inode.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/network_inventory.h"

namespace quillon::platform {

// A listening socket read from one table line.
struct TcpListenerLine {
  std::vector<unsigned char> address;  // 4 or 16 bytes, in network order
  unsigned long port = 0;              // as written (hexadecimal), not checked against 65535
  std::string inode;                   // the column as written; "0" for a socket without one
  std::optional<unsigned long> uid;    // the socket's owner; none when the column does not parse
  bool operator==(const TcpListenerLine&) const = default;
};

// The listening socket (state 0A) of a line with at least ten columns whose local address and
// port parse; none for the heading, sockets in other states and lines that do not parse.
std::optional<TcpListenerLine> parse_tcp_listener_line(std::string_view line);

// 127.0.0.1, 0.0.0.0, ::1 or ::.
bool is_loopback_or_wildcard(const std::vector<unsigned char>& address);

// Who owns the listeners on the port that take connections to one of the `wanted` addresses, from
// the text of the tables: another user when any is owned by a uid other than `own_uid` and root;
// unknown when none is found or an owner column does not parse; else this user.
ListenerOwner read_listener_owner(const std::vector<std::string>& tables,
                                  const std::vector<std::vector<unsigned char>>& wanted, std::uint16_t port,
                                  unsigned long own_uid);

}  // namespace quillon::platform
