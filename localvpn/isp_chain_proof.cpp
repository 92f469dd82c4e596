#include "localvpn/isp_chain_proof.h"

#include <array>

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "base/text.h"
#include "localvpn/isp_protocol.h"
#include "localvpn/isp_tunnel.h"
#include "localvpn/net_io.h"

namespace quillon {
namespace {

using namespace asio::experimental::awaitable_operators;

constexpr std::size_t kHttpAnswerBuffer = 512;
constexpr std::string_view kUnavailable = "护盾已开启，但 Claude 暂时无法访问：";

// What the ISP's side of the chain said.
enum class Link { login, isp };
struct Broken {
  Link link;
  std::string text;
};
using Answered = std::optional<Broken>;

bool has_credentials(const IspLandingConfig& landing) {
  return landing.username && !landing.username->empty() && landing.password;
}

std::string where(const IspLandingConfig& landing) { return trim(landing.server) + ":" + std::to_string(landing.port); }

std::string target_text(const ChainTarget& target) { return target.host + ":" + std::to_string(target.port); }

std::string describe_vpn(const LocalVpnConfig& vpn) {
  if (vpn.kind == LocalVpnKind::tun_passthrough) return "本机全局 VPN 网卡";
  return vpn.host + ":" + std::to_string(vpn.port);
}

// The RFC 1929 request of the ISP's user name and password (each at most 255 bytes).
std::string socks_login(const IspLandingConfig& landing) {
  const std::string& user = *landing.username;
  const std::string& password = *landing.password;
  std::string request = {0x01, static_cast<char>(user.size())};
  request += user;
  request += static_cast<char>(password.size());
  return request + password;
}

// The greeting's methods: none, and the user name with its password when the landing has them.
// Built outside the coroutines: GCC 12 miscompiles a braced list that lives across a co_await.
std::string socks_methods(const IspLandingConfig& landing) {
  return has_credentials(landing) ? std::string{0x05, 0x02, 0x00, 0x02} : std::string{0x05, 0x01, 0x00};
}

asio::awaitable<Answered> socks_login_step(tcp::socket& socket, const IspLandingConfig& landing) {
  const std::string methods = socks_methods(landing);
  if (auto error = co_await write_all(socket, asio::buffer(methods), kIspAnswerLimit))
    co_return Broken{Link::isp, error.message()};
  std::array<unsigned char, 2> chosen{};
  auto read = co_await read_exactly_within(socket, asio::buffer(chosen), kIspAnswerLimit);
  if (!read.ok()) co_return Broken{Link::isp, "ISP 未应答 SOCKS5 握手"};
  if (chosen[0] != 0x05) co_return Broken{Link::isp, "ISP 未以 SOCKS5 应答，请确认代理协议"};
  if (chosen[1] == 0x00) co_return std::nullopt;
  if (chosen[1] != 0x02 || !has_credentials(landing)) co_return Broken{Link::login, "ISP 要求的登录方式未被满足"};
  if (landing.username->size() > 255 || landing.password->size() > 255)
    co_return Broken{Link::login, "用户名或密码过长"};
  const std::string login = socks_login(landing);
  if (auto error = co_await write_all(socket, asio::buffer(login), kIspAnswerLimit))
    co_return Broken{Link::isp, error.message()};
  std::array<unsigned char, 2> verdict{};
  read = co_await read_exactly_within(socket, asio::buffer(verdict), kIspAnswerLimit);
  if (read.timed_out) co_return Broken{Link::login, "ISP 未应答登录"};
  if (read.error || verdict[1] != 0x00) co_return Broken{Link::login, "用户名或密码错误"};
  co_return std::nullopt;
}

asio::awaitable<Answered> socks_connect_step(tcp::socket& socket, const ChainTarget& target) {
  const auto request = socks5_connect_request(target.host, target.port);
  if (!request) co_return Broken{Link::isp, request.error()};
  if (auto error = co_await write_all(socket, asio::buffer(*request), kIspAnswerLimit))
    co_return Broken{Link::isp, error.message()};
  std::array<unsigned char, 2> head{};
  const auto read = co_await read_exactly_within(socket, asio::buffer(head), kSocksConnectAnswerLimit);
  if (read.timed_out) co_return Broken{Link::isp, "ISP 未应答 CONNECT"};
  if (!read.ok()) co_return Broken{Link::isp, "ISP 关闭了连接"};
  if (head[0] != 0x05 || head[1] != 0x00)
    co_return Broken{Link::isp, "ISP 拒绝转发 (code=" + std::to_string(head[1]) + ")"};
  co_return std::nullopt;
}

asio::awaitable<Answered> http_connect_step(tcp::socket& socket, const IspLandingConfig& landing,
                                            const ChainTarget& target) {
  const std::string where = target_text(target);
  std::string request = "CONNECT " + where + " HTTP/1.1\r\nHost: " + where + "\r\n";
  if (has_credentials(landing))
    request += "Proxy-Authorization: Basic " + base64_encode(*landing.username + ":" + *landing.password) + "\r\n";
  request += "\r\n";
  if (auto error = co_await write_all(socket, asio::buffer(request), kIspAnswerLimit))
    co_return Broken{Link::isp, error.message()};
  std::string answer(kHttpAnswerBuffer, '\0');
  const auto read = co_await read_once_within(socket, asio::buffer(answer), kHttpConnectAnswerLimit);
  if (read.timed_out) co_return Broken{Link::isp, "ISP 未应答 CONNECT"};
  if (!read.ok()) co_return Broken{Link::isp, "ISP 关闭了连接"};
  answer.resize(read.size);
  const auto code = http_status_code(answer);
  if (!code) co_return Broken{Link::isp, "ISP 未以 HTTP 应答，请确认代理协议"};
  if (*code == 407) co_return Broken{Link::login, has_credentials(landing) ? "用户名或密码错误" : "ISP 要求登录"};
  if (*code != 200) co_return Broken{Link::isp, "ISP 拒绝转发 (HTTP " + std::to_string(*code) + ")"};
  co_return std::nullopt;
}

std::string sentence(const Broken& broken, const IspLandingConfig& landing, const ChainTarget& target) {
  if (broken.link == Link::login)
    return "链路验证未通过：静态 ISP " + where(landing) + " 拒绝了登录（" + broken.text + "）。" +
           std::string(kUnavailable) + "请在「更换 ISP」中核对用户名与密码。";
  return "链路验证未通过：静态 ISP " + where(landing) + " 未能接通 " + target_text(target) + "（" + broken.text +
         "）。" + std::string(kUnavailable) + "请确认 ISP 代理可用，或在「更换 ISP」中更换。";
}

std::string sentence(const TunnelFailure& failure, const IspLandingConfig& landing, const LocalVpnConfig& vpn) {
  if (failure.link == TunnelBreak::isp)
    return "链路验证未通过：经本机 VPN 连不上静态 ISP " + where(landing) + "（" + failure.text + "）。" +
           std::string(kUnavailable) + "请确认 ISP 地址与端口无误、ISP 代理正在运行。";
  return "链路验证未通过：本机 VPN（" + describe_vpn(vpn) + "）未能连通静态 ISP " + where(landing) + "（" +
         failure.text + "）。" + std::string(kUnavailable) +
         "请确认本机 VPN 正在运行并允许连接该地址，然后重新开启护盾。";
}

asio::awaitable<std::optional<std::string>> prove(const IspLandingConfig& landing, const LocalVpnConfig& vpn,
                                                  const ChainTarget& target) {
  const std::string host = trim(landing.server);
  auto tunnel = co_await reach_isp(host, landing.port, vpn);
  if (!tunnel) co_return sentence(tunnel.error(), landing, vpn);
  Answered answered;
  if (landing.protocol == ProxyProtocol::socks5) {
    answered = co_await socks_login_step(*tunnel, landing);
    if (!answered) answered = co_await socks_connect_step(*tunnel, target);
  } else {
    answered = co_await http_connect_step(*tunnel, landing, target);
  }
  close_quietly(*tunnel);  // nothing goes through the tunnel
  if (answered) co_return sentence(*answered, landing, target);
  co_return std::nullopt;
}

asio::awaitable<void> wait_for(std::chrono::milliseconds limit) {
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
}

}  // namespace

std::optional<ChainTarget> chain_target_of(std::string_view url) {
  const bool secure = url.starts_with("https://");
  if (!secure && !url.starts_with("http://")) return std::nullopt;
  std::string_view rest = url.substr(secure ? 8 : 7);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (rest.empty() || rest.find('@') != std::string_view::npos) return std::nullopt;
  const std::uint16_t fallback = secure ? 443 : 80;
  const auto colon = rest.rfind(':');
  if (colon == std::string_view::npos || rest.find(']', colon) != std::string_view::npos)
    return ChainTarget{std::string(unbracketed(rest)), fallback};
  unsigned port = 0;
  const std::string_view digits = rest.substr(colon + 1);
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + static_cast<unsigned>(c - '0');
  }
  if (port == 0 || port > 65535 || colon == 0) return std::nullopt;
  return ChainTarget{std::string(unbracketed(rest.substr(0, colon))), static_cast<std::uint16_t>(port)};
}

asio::awaitable<std::optional<std::string>> prove_isp_chain(IspLandingConfig landing, LocalVpnConfig local_vpn,
                                                            ChainTarget target) {
  auto outcome = co_await (prove(landing, local_vpn, target) || wait_for(kChainProofLimit));
  if (outcome.index() == 0) co_return std::get<0>(std::move(outcome));
  co_return "链路验证未通过：经本机 VPN 访问静态 ISP " + where(landing) + " 超时。" + std::string(kUnavailable) +
      "请确认本机 VPN 与 ISP 代理均可用。";
}

std::optional<std::string> prove_isp_chain_blocking(const IspLandingConfig& landing, const LocalVpnConfig& local_vpn,
                                                    const ChainTarget& target) {
  asio::io_context io;
  std::optional<std::string> problem;
  asio::co_spawn(io, prove_isp_chain(landing, local_vpn, target),
                 [&problem](const std::exception_ptr& error, std::optional<std::string> answer) {
                   if (!error) problem = std::move(answer);
                 });
  io.run();
  return problem;
}

}  // namespace quillon
