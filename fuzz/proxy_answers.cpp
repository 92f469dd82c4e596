// What a local VPN answers when the program opens a tunnel through it (localvpn/isp_tunnel.h) or
// asks which protocol a port speaks (localvpn/local_proxy_probe.h), read over a real loopback
// connection. The first input byte picks the exchange; the rest is the peer's whole answer.
//   SOCKS5 tunnel: it opens exactly when the answer holds a complete method choice (05 00) and
//     CONNECT success (05 00 .. type, bound address and port), and the first byte read from the
//     tunnel is the first byte after that answer.
//   HTTP CONNECT tunnel: it opens exactly when the answer is longer than four bytes, starts with
//     "HTTP/" and holds " 200" within the 512 bytes read.
//   Probe: "socks5" only for an answer that starts 05 00.
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include <optional>
#include <string>

#include "fuzz/fuzz_expect.h"
#include "fuzz/loopback_answerer.h"
#include "localvpn/isp_tunnel.h"
#include "localvpn/local_proxy_probe.h"
#include "localvpn/net_io.h"

namespace {

using namespace quillon;

constexpr int kEnd = -1;
constexpr int kNothing = -2;

struct TunnelOutcome {
  bool opened = false;
  int next_byte = kNothing;  // the tunnel's first byte, kEnd at its end
};

TunnelOutcome open_tunnel(ProxyProtocol protocol, std::uint16_t port) {
  asio::io_context io;
  TunnelOutcome outcome;
  LocalVpnConfig vpn;
  vpn.kind = LocalVpnKind::local_proxy;
  vpn.protocol = protocol;
  vpn.host = "127.0.0.1";
  vpn.port = port;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto tunnel = co_await open_isp_tunnel("203.0.113.7", 443, vpn);
        outcome.opened = tunnel.has_value();
        if (!tunnel) co_return;
        unsigned char byte = 0;
        const auto read = co_await read_exactly_within(*tunnel, asio::buffer(&byte, 1), std::chrono::seconds(5));
        if (read.ok())
          outcome.next_byte = byte;
        else if (read.error == asio::error::eof)
          outcome.next_byte = kEnd;
      },
      asio::detached);
  io.run();
  return outcome;
}

// The length of a complete SOCKS5 method choice and CONNECT success at the answer's start.
std::optional<std::size_t> socks5_success_length(std::string_view answer) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(answer[i]); };
  if (answer.size() < 6 || at(0) != 0x05 || at(1) != 0x00 || at(2) != 0x05 || at(3) != 0x00) return std::nullopt;
  std::size_t bound = 0;
  if (at(5) == 0x01) bound = 6;
  if (at(5) == 0x04) bound = 18;
  if (at(5) == 0x03) {
    if (answer.size() < 7) return std::nullopt;
    bound = 1 + at(6) + 2;
  }
  if (answer.size() < 6 + bound) return std::nullopt;
  return 6 + bound;
}

bool http_tunnel_answer(std::string_view answer) {
  const std::string_view read = answer.substr(0, 512);
  return read.size() > 4 && read.starts_with("HTTP/") && read.find(" 200") != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::LoopbackAnswerer peer;
  if (size == 0) return 0;
  const std::string_view answer = fuzz::text_of(data + 1, size - 1);
  peer.answer_with(std::string(answer));
  switch (data[0] % 3) {
    case 0: {
      const TunnelOutcome tunnel = open_tunnel(ProxyProtocol::socks5, peer.port());
      const auto length = socks5_success_length(answer);
      FUZZ_EXPECT(tunnel.opened == length.has_value());
      if (length)
        FUZZ_EXPECT(tunnel.next_byte == (*length < answer.size() ? static_cast<unsigned char>(answer[*length]) : kEnd));
      break;
    }
    case 1:
      FUZZ_EXPECT(open_tunnel(ProxyProtocol::http, peer.port()).opened == http_tunnel_answer(answer));
      FUZZ_EXPECT(is_tunnel_established(answer.substr(0, 512)) == http_tunnel_answer(answer));
      break;
    default:
      if (probe_local_proxy("127.0.0.1", peer.port()) == ProbeAnswer::socks5)
        FUZZ_EXPECT(answer.size() >= 2 && answer[0] == 0x05 && answer[1] == 0x00);
      break;
  }
  return 0;
}
