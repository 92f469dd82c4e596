/*
 * Connects to the local VPN's port and asks it, by SOCKS5 or HTTP CONNECT, to extend the stream to
 * the ISP proxy; in pass-through mode it connects to the ISP proxy itself and skips the handshake.
 * The handshake has to use up the VPN's own answer, because the caller treats the next byte it
 * reads as coming from the ISP proxy. Connecting and each read have separate limits, so a slow VPN
 * can take the sum of several. On success the open socket passes to the caller; after a failed
 * handshake it is closed here and only the error text is returned.
 */
#include "localvpn/isp_tunnel.h"

#include <array>

#include "base/text.h"
#include "localvpn/net_io.h"

namespace quillon {
namespace {

// Offers "no authentication" as the only method, so a local VPN that wants a password refuses here
// and the caller gets kSocksGreetingRefused.
constexpr std::array<unsigned char, 3> kSocksGreeting = {0x05, 0x01, 0x00};
constexpr std::size_t kHttpAnswerBuffer = 512;

std::string system_text(const std::error_code& error) { return error.message(); }

// High byte first, as SOCKS5 requires: 443 is 0x01BB and becomes 01 BB.
std::string two_bytes(std::uint16_t value) { return {static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)}; }

// How many bytes of bound address and port follow the four-byte head of a CONNECT answer.
asio::awaitable<Result<std::size_t>> bound_address_length(tcp::socket& socket, unsigned char address_type) {
  // An IPv4 address takes 4 bytes and an IPv6 address 16, each followed by a two-byte port: 6 and
  // 18.
  if (address_type == 0x01) co_return 6;
  if (address_type == 0x04) co_return 18;
  if (address_type != 0x03) co_return 0;
  unsigned char length = 0;
  const auto read = co_await read_exactly_within(socket, asio::buffer(&length, 1), kSocksConnectAnswerLimit);
  if (read.timed_out) co_return fail(std::string(kSocksConnectTimedOut));
  if (read.error) co_return fail(system_text(read.error));
  // The length byte is already consumed and does not count the port, so a name of 9 bytes leaves
  // 11 to read.
  co_return std::size_t{length} + 2;
}

asio::awaitable<Status> socks5_through(tcp::socket& socket, std::string_view isp_host, std::uint16_t isp_port) {
  if (auto error = co_await write_all(socket, asio::buffer(kSocksGreeting))) co_return fail(system_text(error));
  std::array<unsigned char, 2> method{};
  auto read = co_await read_exactly_within(socket, asio::buffer(method), kSocksGreetingLimit);
  // The time limit is tested before the error so that a timeout gets its own sentence and not a
  // system message.
  if (read.timed_out) co_return fail(std::string(kSocksGreetingTimedOut));
  if (read.error) co_return fail(system_text(read.error));
  if (method[0] != 0x05 || method[1] != 0x00) co_return fail(std::string(kSocksGreetingRefused));

  const auto request = socks5_connect_request(isp_host, isp_port);
  if (!request) co_return fail(request.error());
  if (auto error = co_await write_all(socket, asio::buffer(*request))) co_return fail(system_text(error));

  std::array<unsigned char, 4> head{};
  read = co_await read_exactly_within(socket, asio::buffer(head), kSocksConnectAnswerLimit);
  if (read.timed_out) co_return fail(std::string(kSocksConnectTimedOut));
  if (read.error) co_return fail(system_text(read.error));
  // head[1] is the reply code, added in decimal; the ")" closes the bracket opened in
  // kSocksConnectRefused, so code 5 ends in "(code=5)".
  if (head[0] != 0x05 || head[1] != 0x00)
    co_return fail(std::string(kSocksConnectRefused) + std::to_string(head[1]) + ")");

  // The bound address is read under the same limit as the answer's head, so a local VPN that
  // stops halfway cannot hold the caller forever.
  const auto rest = co_await bound_address_length(socket, head[3]);
  if (!rest) co_return fail(rest.error());
  // The bound address is of no use here, but it must be taken off the stream, or its bytes would
  // look like the start of the ISP proxy's answer.
  std::string discarded(*rest, '\0');
  read = co_await read_exactly_within(socket, asio::buffer(discarded), kSocksConnectAnswerLimit);
  if (read.timed_out) co_return fail(std::string(kSocksConnectTimedOut));
  if (read.error) co_return fail(system_text(read.error));
  co_return Status{};
}

asio::awaitable<Status> http_through(tcp::socket& socket, std::string_view isp_host, std::uint16_t isp_port) {
  const std::string request = http_connect_request(isp_host, isp_port);
  if (auto error = co_await write_all(socket, asio::buffer(request))) co_return fail(system_text(error));
  std::string answer(kHttpAnswerBuffer, '\0');
  const auto read = co_await read_once_within(socket, asio::buffer(answer), kHttpConnectAnswerLimit);
  if (read.timed_out) co_return fail(std::string(kHttpConnectTimedOut));
  // End of stream is let through because the VPN may send a refusal and close at once. The bytes
  // that came are then judged below, and none at all counts as refused.
  if (read.error && read.error != asio::error::eof) co_return fail(system_text(read.error));
  answer.resize(read.size);
  if (!is_tunnel_established(utf8_lossy(answer))) co_return fail(std::string(kHttpConnectRefused));
  co_return Status{};
}

}  // namespace

bool is_ipv4_literal(std::string_view host) { return parse_ipv4_literal(host).has_value(); }

Result<std::string> socks5_connect_request(std::string_view host, std::uint16_t port) {
  // Version 5, command 1 (CONNECT) and a reserved zero. The braces build a string of three bytes,
  // so the zero is kept and does not end the text.
  std::string request = {0x05, 0x01, 0x00};
  if (const auto address = parse_ipv4_literal(host)) {
    request += '\x01';
    for (const std::uint8_t octet : *address) request += static_cast<char>(octet);
  } else {
    // The length must fit in the single byte written below. A name is sent as it is, which leaves
    // resolving it to the local VPN.
    if (host.size() > 255) return fail(std::string(kIspHostTooLong));
    request += '\x03';
    request += static_cast<char>(host.size());
    request += host;
  }
  return request + two_bytes(port);
}

std::string http_connect_request(std::string_view host, std::uint16_t port) {
  const std::string target = std::string(host) + ":" + std::to_string(port);
  return "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n";
}

bool is_tunnel_established(std::string_view answer) {
  return answer.size() > 4 && answer.starts_with("HTTP/") && answer.find(" 200") != std::string_view::npos;
}

asio::awaitable<Result<tcp::socket>> open_isp_tunnel(std::string isp_host, std::uint16_t isp_port,
                                                     LocalVpnConfig local_vpn) {
  // The local VPN's host, port and protocol are not used in this mode.
  if (local_vpn.kind == LocalVpnKind::tun_passthrough) {
    auto direct = co_await connect_within(isp_host, isp_port, kDirectIspConnectLimit);
    if (direct.timed_out) co_return fail(std::string(kIspConnectTimedOut));
    if (!direct.socket) co_return fail(std::string(kIspConnectFailed) + system_text(direct.error));
    co_return std::move(*direct.socket);
  }

  auto connected = co_await connect_within(local_vpn.host, local_vpn.port, kLocalVpnConnectLimit);
  if (connected.timed_out) co_return fail(std::string(kLocalVpnConnectTimedOut));
  if (!connected.socket) co_return fail(std::string(kLocalVpnConnectFailed) + system_text(connected.error));
  // Refers into `connected`, which lives in the coroutine's frame until it returns, so the
  // handshake and the final move work on the same socket.
  tcp::socket& socket = *connected.socket;

  Status opened;
  if (local_vpn.protocol == ProxyProtocol::socks5)
    opened = co_await socks5_through(socket, isp_host, isp_port);
  else
    opened = co_await http_through(socket, isp_host, isp_port);
  if (!opened) {
    close_quietly(socket);
    co_return fail(opened.error());
  }
  co_return std::move(socket);
}

}  // namespace quillon
