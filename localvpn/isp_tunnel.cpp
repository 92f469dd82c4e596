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

using Opened = std::expected<void, TunnelFailure>;

std::unexpected<TunnelFailure> broke(TunnelBreak link, std::string text) {
  return std::unexpected(TunnelFailure{link, std::move(text)});
}

// SOCKS5 answers for a destination that refused, could not be reached or did not answer in time:
// the local VPN tried the ISP's address.
bool isp_side_code(unsigned char code) { return code == 0x04 || code == 0x05 || code == 0x06; }

asio::awaitable<Opened> socks5_through(tcp::socket& socket, std::string_view isp_host, std::uint16_t isp_port) {
  constexpr auto vpn = TunnelBreak::local_vpn;
  if (auto error = co_await write_all(socket, asio::buffer(kSocksGreeting))) co_return broke(vpn, system_text(error));
  std::array<unsigned char, 2> method{};
  auto read = co_await read_exactly_within(socket, asio::buffer(method), kSocksGreetingLimit);
  if (read.timed_out) co_return broke(vpn, std::string(kSocksGreetingTimedOut));
  if (read.error) co_return broke(vpn, system_text(read.error));
  if (method[0] != 0x05 || method[1] != 0x00) co_return broke(vpn, std::string(kSocksGreetingRefused));

  const auto request = socks5_connect_request(isp_host, isp_port);
  if (!request) co_return broke(vpn, request.error());
  if (auto error = co_await write_all(socket, asio::buffer(*request))) co_return broke(vpn, system_text(error));

  std::array<unsigned char, 4> head{};
  read = co_await read_exactly_within(socket, asio::buffer(head), kSocksConnectAnswerLimit);
  if (read.timed_out) co_return broke(TunnelBreak::isp, std::string(kSocksConnectTimedOut));
  if (read.error) co_return broke(vpn, system_text(read.error));
  if (head[0] != 0x05 || head[1] != 0x00)
    co_return broke(head[0] == 0x05 && isp_side_code(head[1]) ? TunnelBreak::isp : vpn,
                    std::string(kSocksConnectRefused) + std::to_string(head[1]) + ")");

  // The bound address is read under the same limit as the answer's head, so a local VPN that
  // stops halfway cannot hold the caller forever.
  const auto rest = co_await bound_address_length(socket, head[3]);
  if (!rest) co_return broke(vpn, rest.error());
  std::string discarded(*rest, '\0');
  read = co_await read_exactly_within(socket, asio::buffer(discarded), kSocksConnectAnswerLimit);
  if (read.timed_out) co_return broke(vpn, std::string(kSocksConnectTimedOut));
  if (read.error) co_return broke(vpn, system_text(read.error));
  co_return Opened{};
}

asio::awaitable<Opened> http_through(tcp::socket& socket, std::string_view isp_host, std::uint16_t isp_port) {
  constexpr auto vpn = TunnelBreak::local_vpn;
  const std::string request = http_connect_request(isp_host, isp_port);
  if (auto error = co_await write_all(socket, asio::buffer(request))) co_return broke(vpn, system_text(error));
  std::string answer(kHttpAnswerBuffer, '\0');
  const auto read = co_await read_once_within(socket, asio::buffer(answer), kHttpConnectAnswerLimit);
  if (read.timed_out) co_return broke(TunnelBreak::isp, std::string(kHttpConnectTimedOut));
  if (read.error && read.error != asio::error::eof) co_return broke(vpn, system_text(read.error));
  answer.resize(read.size);
  const std::string text = utf8_lossy(answer);
  if (!is_tunnel_established(text)) {
    // A 5xx answer is the local VPN's report that the ISP's address did not answer it.
    const auto code = http_status_code(text);
    co_return broke(code && *code >= 500 ? TunnelBreak::isp : vpn, std::string(kHttpConnectRefused));
  }
  co_return Opened{};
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

std::optional<int> http_status_code(std::string_view answer) {
  if (!answer.starts_with("HTTP/")) return std::nullopt;
  const auto space = answer.find(' ');
  if (space == std::string_view::npos || answer.size() < space + 4) return std::nullopt;
  int code = 0;
  for (const char c : answer.substr(space + 1, 3)) {
    if (c < '0' || c > '9') return std::nullopt;
    code = code * 10 + (c - '0');
  }
  return code;
}

asio::awaitable<std::expected<tcp::socket, TunnelFailure>> reach_isp(std::string isp_host, std::uint16_t isp_port,
                                                                     LocalVpnConfig local_vpn) {
  if (local_vpn.kind == LocalVpnKind::tun_passthrough) {
    auto direct = co_await connect_within(isp_host, isp_port, kDirectIspConnectLimit);
    if (direct.timed_out) co_return broke(TunnelBreak::isp, std::string(kIspConnectTimedOut));
    if (!direct.socket) co_return broke(TunnelBreak::isp, std::string(kIspConnectFailed) + system_text(direct.error));
    co_return std::move(*direct.socket);
  }

  auto connected = co_await connect_within(local_vpn.host, local_vpn.port, kLocalVpnConnectLimit);
  if (connected.timed_out) co_return broke(TunnelBreak::local_vpn, std::string(kLocalVpnConnectTimedOut));
  if (!connected.socket)
    co_return broke(TunnelBreak::local_vpn, std::string(kLocalVpnConnectFailed) + system_text(connected.error));
  tcp::socket& socket = *connected.socket;

  Opened opened;
  if (local_vpn.protocol == ProxyProtocol::socks5)
    opened = co_await socks5_through(socket, isp_host, isp_port);
  else
    opened = co_await http_through(socket, isp_host, isp_port);
  if (!opened) {
    close_quietly(socket);
    co_return std::unexpected(std::move(opened.error()));
  }
  co_return std::move(socket);
}

asio::awaitable<Result<tcp::socket>> open_isp_tunnel(std::string isp_host, std::uint16_t isp_port,
                                                     LocalVpnConfig local_vpn) {
  auto reached = co_await reach_isp(std::move(isp_host), isp_port, std::move(local_vpn));
  if (!reached) co_return fail(std::move(reached.error().text));
  co_return std::move(*reached);
}

}  // namespace quillon
