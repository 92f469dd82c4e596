/*
 * Implements the blocking loopback sockets with POSIX calls. Failures to connect or accept come
 * back as kNoSocket, while a failed listen throws. Sockets are created and accepted with the
 * close-on-exec flag, so programs started by the tests do not inherit them and hold a port or
 * connection open.
 */
#include "tests/support/loopback_sockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace quillon::tests::sockets {
namespace {

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

}  // namespace

Socket listen_loopback(int backlog, std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // With port 0, bind picks a free port and getsockname puts it into address, from where it is
  // written back to the caller.
  sockaddr_in address = loopback(port);
  socklen_t size = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  port = ntohs(address.sin_port);
  return fd;
}

Socket connect_loopback(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = loopback(port);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return kNoSocket;
}

Socket accept_within(Socket listener, std::chrono::milliseconds limit) {
  pollfd ready{static_cast<int>(listener), POLLIN, 0};
  // A limit of 0 checks the queue without waiting. A poll error is reported like a time-out.
  if (::poll(&ready, 1, static_cast<int>(limit.count())) <= 0) return kNoSocket;
  const int fd = ::accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
  return fd < 0 ? kNoSocket : fd;
}

void set_receive_timeout(Socket socket, std::chrono::milliseconds limit) {
  // Split into seconds and microseconds: 1500 ms becomes 1 s and 500000 µs. A limit of 0 would
  // mean no time-out at all.
  timeval value{static_cast<time_t>(limit.count() / 1000), static_cast<suseconds_t>(limit.count() % 1000 * 1000)};
  ::setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value);
}

long receive(Socket socket, char* buffer, std::size_t size) {
  return ::recv(static_cast<int>(socket), buffer, size, 0);
}

bool send_all(Socket socket, std::string_view bytes) {
  // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE and end
  // the test process.
  return ::send(static_cast<int>(socket), bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
         static_cast<ssize_t>(bytes.size());
}

// Wakes a thread blocked in receive, while the descriptor number stays taken until close_socket.
void shutdown_both(Socket socket) { ::shutdown(static_cast<int>(socket), SHUT_RDWR); }

void close_socket(Socket socket) { ::close(static_cast<int>(socket)); }

}  // namespace quillon::tests::sockets
