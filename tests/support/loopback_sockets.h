#pragma once
// Blocking TCP sockets on 127.0.0.1 for the tests' own peers and readiness checks, in the form each
// platform offers them (tests/support/posix/, tests/support/windows/; CMake picks one).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quillon::tests::sockets {

// A file descriptor or a Winsock SOCKET.
using Socket = std::intptr_t;
inline constexpr Socket kNoSocket = -1;

// Listens on 127.0.0.1:port (0: a free port, written back to `port`). Throws when it cannot.
Socket listen_loopback(int backlog, std::uint16_t& port);
// Connects to 127.0.0.1:port; kNoSocket when nothing accepts.
Socket connect_loopback(std::uint16_t port);
// Waits up to `limit` for a connection and accepts it; kNoSocket when none came.
Socket accept_within(Socket listener, std::chrono::milliseconds limit);
void set_receive_timeout(Socket socket, std::chrono::milliseconds limit);
// The number of bytes received: 0 once the peer has closed, below 0 on an error or a time-out.
long receive(Socket socket, char* buffer, std::size_t size);
bool send_all(Socket socket, std::string_view bytes);
void shutdown_both(Socket socket);
void close_socket(Socket socket);

}  // namespace quillon::tests::sockets
