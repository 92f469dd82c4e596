#pragma once
// A TCP stream to the static ISP proxy, opened through the local VPN by a SOCKS5 or HTTP CONNECT
// request, or straight out when the local VPN is a global VPN adapter.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "base/result.h"
#include "profile/records.h"

namespace quillon {

inline constexpr std::chrono::milliseconds kLocalVpnConnectLimit{2000};
inline constexpr std::chrono::milliseconds kDirectIspConnectLimit{3000};
inline constexpr std::chrono::milliseconds kSocksGreetingLimit{2000};
inline constexpr std::chrono::milliseconds kSocksConnectAnswerLimit{3000};
inline constexpr std::chrono::milliseconds kHttpConnectAnswerLimit{3000};

inline constexpr std::string_view kLocalVpnConnectTimedOut = "连接本机 VPN 超时";
inline constexpr std::string_view kLocalVpnConnectFailed = "连接本机 VPN 失败: ";
inline constexpr std::string_view kIspConnectTimedOut = "连接 ISP 超时";
inline constexpr std::string_view kIspConnectFailed = "连接 ISP 失败: ";
inline constexpr std::string_view kSocksGreetingTimedOut = "本机 VPN SOCKS5 握手超时";
inline constexpr std::string_view kSocksGreetingRefused = "本机 VPN SOCKS5 握手失败";
inline constexpr std::string_view kIspHostTooLong = "ISP 主机名过长";
inline constexpr std::string_view kSocksConnectTimedOut = "经本机 VPN 连接 ISP 超时";
inline constexpr std::string_view kSocksConnectRefused = "本机 VPN 转发至 ISP 失败 (code=";
inline constexpr std::string_view kHttpConnectTimedOut = "经本机 VPN HTTP 隧道超时";
inline constexpr std::string_view kHttpConnectRefused = "本机 VPN HTTP CONNECT 隧道建立失败";

// A dotted IPv4 literal of at most 15 characters.
bool is_ipv4_literal(std::string_view host);

// The SOCKS5 CONNECT request for host:port (address type 1 for an IPv4 literal, else 3 with a
// length byte); fails with "ISP 主机名过长" for a name longer than 255 bytes.
Result<std::string> socks5_connect_request(std::string_view host, std::uint16_t port);

std::string http_connect_request(std::string_view host, std::uint16_t port);

// An HTTP CONNECT answer that opens the tunnel: longer than four bytes, a "HTTP/" status line,
// " 200" somewhere in it.
bool is_tunnel_established(std::string_view answer);

// The link of the way to the ISP that broke: the local VPN itself (not reached, or it refused to
// open the way), or the ISP's address beyond it (refused, unreachable or silent).
enum class TunnelBreak { local_vpn, isp };

struct TunnelFailure {
  TunnelBreak link = TunnelBreak::local_vpn;
  std::string text;  // the user's sentence for what failed
};

// A stream whose next byte comes from the ISP proxy, or which link failed and how.
asio::awaitable<std::expected<asio::ip::tcp::socket, TunnelFailure>> reach_isp(std::string isp_host,
                                                                               std::uint16_t isp_port,
                                                                               LocalVpnConfig local_vpn);

// A stream whose next byte comes from the ISP proxy, or the user's sentence for what failed.
asio::awaitable<Result<asio::ip::tcp::socket>> open_isp_tunnel(std::string isp_host, std::uint16_t isp_port,
                                                               LocalVpnConfig local_vpn);

// The status code of an HTTP answer's first line ("HTTP/1.1 407 …" gives 407), or none.
std::optional<int> http_status_code(std::string_view answer);

}  // namespace quillon
