/*
 * Decides the protocol in steps that stop at the first clear answer: an explicit choice returns
 * without any traffic, then a SOCKS5 greeting is tried, then an HTTP CONNECT request, and last the
 * port number decides. Each attempt opens its own tunnel and closes it before the next one starts,
 * because a stream that has already carried bytes of the wrong protocol cannot be used for a
 * second question. A tunnel that fails or a peer that stays silent counts as undecided, so trouble
 * on the way leads to the next step and not to an error.
 */
#include "localvpn/isp_protocol.h"

#include <algorithm>

#include "base/text.h"
#include "localvpn/isp_tunnel.h"
#include "localvpn/net_io.h"

namespace quillon {
namespace {

// Version 5 with two methods on offer, 0x00 (no authentication) and 0x02 (user name and password),
// so a proxy that insists on credentials can still accept one.
constexpr std::array<unsigned char, 4> kSocksProtocolTest = {0x05, 0x02, 0x00, 0x02};
constexpr std::size_t kHttpTestAnswerBuffer = 16;

enum class Verdict { socks5, http, undecided };

asio::awaitable<Verdict> socks_attempt(const std::string& host, std::uint16_t port, const LocalVpnConfig& local_vpn) {
  auto tunnel = co_await open_isp_tunnel(host, port, local_vpn);
  if (!tunnel) co_return Verdict::undecided;
  Verdict verdict = Verdict::undecided;
  if (!co_await write_all(*tunnel, asio::buffer(kSocksProtocolTest))) {
    std::array<char, 2> answer{};
    const auto read = co_await read_exactly_within(*tunnel, asio::buffer(answer), kIspAnswerLimit);
    // The version byte alone settles it: 05 FF, which refuses both methods, still proves SOCKS5.
    // An HTTP server that answers the odd bytes with an error line starts with "HT", which saves
    // the second tunnel.
    if (read.ok() && answer[0] == 0x05)
      verdict = Verdict::socks5;
    else if (read.ok() && answer[0] == 'H' && answer[1] == 'T')
      verdict = Verdict::http;
  }
  close_quietly(*tunnel);
  co_return verdict;
}

asio::awaitable<Verdict> http_attempt(const std::string& host, std::uint16_t port, const LocalVpnConfig& local_vpn,
                                      const std::string& request) {
  auto tunnel = co_await open_isp_tunnel(host, port, local_vpn);
  if (!tunnel) co_return Verdict::undecided;
  Verdict verdict = Verdict::undecided;
  if (!co_await write_all(*tunnel, asio::buffer(request))) {
    std::array<char, kHttpTestAnswerBuffer> answer{};
    const auto read = co_await read_once_within(*tunnel, asio::buffer(answer), kIspAnswerLimit);
    // The status code does not matter: a 407 or 403 shows an HTTP proxy just as well as a 200.
    // Fewer than five bytes in the single read leave the verdict undecided.
    if (read.ok() && read.size >= 5 && std::string_view(answer.data(), 5) == "HTTP/") verdict = Verdict::http;
  }
  close_quietly(*tunnel);
  co_return verdict;
}

}  // namespace

ProxyProtocol protocol_by_port(std::uint16_t port) {
  return std::ranges::find(kHttpIspPorts, port) != kHttpIspPorts.end() ? ProxyProtocol::http : ProxyProtocol::socks5;
}

std::string base64_encode(std::string_view bytes) {
  static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = 0;
    // Missing bytes count as zero to fill the 24-bit group. One byte "A" (0x41) gives 0x410000,
    // whose first two six-bit values are both 16, so the loop below writes "QQ" and then pads to
    // "QQ==".
    for (std::size_t k = 0; k < 3; ++k) group = (group << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    for (std::size_t k = 0; k < 4; ++k) out += k <= n ? alphabet[(group >> (18 - 6 * k)) & 0x3F] : '=';
  }
  return out;
}

std::string http_protocol_test(std::string_view target_host, const std::optional<std::string>& username,
                               const std::optional<std::string>& password) {
  const std::string target = std::string(target_host) + ":443";
  std::string request = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
  // An empty password still sends the line, encoding "user:", while an absent one leaves it out.
  if (username && password && !username->empty())
    request += "Proxy-Authorization: Basic " + base64_encode(*username + ":" + *password) + "\r\n";
  return request + "\r\n";
}

asio::awaitable<ProxyProtocol> detect_isp_protocol(IspLandingConfig landing, LocalVpnConfig local_vpn,
                                                   std::string http_test_host) {
  if (landing.explicit_protocol) co_return landing.protocol;
  const std::string host = trim(landing.server);

  const Verdict first = co_await socks_attempt(host, landing.port, local_vpn);
  if (first == Verdict::socks5) co_return ProxyProtocol::socks5;
  if (first == Verdict::http) co_return ProxyProtocol::http;

  const std::string request = http_protocol_test(http_test_host, landing.username, landing.password);
  if (co_await http_attempt(host, landing.port, local_vpn, request) == Verdict::http) co_return ProxyProtocol::http;
  co_return protocol_by_port(landing.port);
}

}  // namespace quillon
