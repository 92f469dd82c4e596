/*
 * Implements the tests' socket calls on Winsock, for IPv4 TCP on 127.0.0.1. Callers hold the
 * neutral Socket type, and small converters translate it and its "no socket" value at each
 * boundary. Winsock starts when the first socket is made, so the other calls rely on a socket from
 * here. Each socket handed out belongs to the caller, who must close it.
 */
#include "tests/support/loopback_sockets.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <stdexcept>

namespace quillon::tests::sockets {
namespace {

// Winsock is started once for the whole test program and never stopped.
void start_winsock() {
  // A function-local static is initialised once even when several threads arrive together; later
  // calls only read the stored result.
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) throw std::runtime_error("WSAStartup failed");
}

SOCKET native(Socket socket) { return static_cast<SOCKET>(socket); }

Socket ours(SOCKET socket) { return socket == INVALID_SOCKET ? kNoSocket : static_cast<Socket>(socket); }

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

SOCKET new_socket() {
  start_winsock();
  // Not inherited by the programs a test starts.
  return ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

}  // namespace

Socket listen_loopback(int backlog, std::uint16_t& port) {
  const SOCKET s = new_socket();
  sockaddr_in address = loopback(port);
  int size = sizeof address;
  // The order matters: getsockname comes after bind because only then is the port settled. A port
  // of 0 lets the system pick a free one, which is then reported through the reference.
  if (s == INVALID_SOCKET || ::bind(s, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(s, backlog) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    if (s != INVALID_SOCKET) ::closesocket(s);
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  port = ntohs(address.sin_port);
  return ours(s);
}

Socket connect_loopback(std::uint16_t port) {
  const SOCKET s = new_socket();
  const sockaddr_in address = loopback(port);
  if (s != INVALID_SOCKET && ::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
    return ours(s);
  if (s != INVALID_SOCKET) ::closesocket(s);
  return kNoSocket;
}

Socket accept_within(Socket listener, std::chrono::milliseconds limit) {
  WSAPOLLFD ready{native(listener), POLLRDNORM, 0};
  // Zero means the time ran out and a negative value means the poll failed; both give kNoSocket.
  if (::WSAPoll(&ready, 1, static_cast<INT>(limit.count())) <= 0) return kNoSocket;
  return ours(::accept(native(listener), nullptr, nullptr));
}

void set_receive_timeout(Socket socket, std::chrono::milliseconds limit) {
  // Winsock takes this timeout as a DWORD of milliseconds, not a timeval; 0 means no timeout.
  const DWORD value = static_cast<DWORD>(limit.count());
  ::setsockopt(native(socket), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&value), sizeof value);
}

long receive(Socket socket, char* buffer, std::size_t size) {
  // Gives 0 once the peer has closed in an orderly way, and a negative value on an error or
  // timeout.
  return ::recv(native(socket), buffer, static_cast<int>(size), 0);
}

bool send_all(Socket socket, std::string_view bytes) {
  return ::send(native(socket), bytes.data(), static_cast<int>(bytes.size()), 0) == static_cast<int>(bytes.size());
}

// Ends traffic both ways but keeps the handle, so close_socket is still needed.
void shutdown_both(Socket socket) { ::shutdown(native(socket), SD_BOTH); }

void close_socket(Socket socket) { ::closesocket(native(socket)); }

}  // namespace quillon::tests::sockets
