#pragma once
// The lines of the kernel's TCP socket tables (/proc/net/tcp, /proc/net/tcp6):
//   "  0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000  0 12345 ..."
// whitespace-separated columns: slot, local address:port, remote address:port, state, …, inode.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::platform {

// A listening socket read from one table line.
struct TcpListenerLine {
  std::vector<unsigned char> address;  // 4 or 16 bytes, in network order
  unsigned long port = 0;              // as written (hexadecimal), not checked against 65535
  std::string inode;                   // the column as written; "0" for a socket without one
  bool operator==(const TcpListenerLine&) const = default;
};

// The listening socket (state 0A) of a line with at least ten columns whose local address and
// port parse; none for the heading, sockets in other states and lines that do not parse.
std::optional<TcpListenerLine> parse_tcp_listener_line(std::string_view line);

// 127.0.0.1, 0.0.0.0, ::1 or ::.
bool is_loopback_or_wildcard(const std::vector<unsigned char>& address);

}  // namespace quillon::platform
