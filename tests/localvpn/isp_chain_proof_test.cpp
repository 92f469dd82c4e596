#include "localvpn/isp_chain_proof.h"

#include <gtest/gtest.h>

#include "tests/localvpn/printers.h"
#include "tests/support/loopback_peers.h"
#include "tests/support/proxy_daemons.h"

namespace quillon {
namespace {

using tests::PeerConnection;
using tests::ProxyDaemon;
using tests::ScriptedPeer;

std::optional<std::string> prove(const IspLandingConfig& landing, const LocalVpnConfig& vpn,
                                 const ChainTarget& target) {
  return tests::run_coroutine<std::optional<std::string>>([&] { return prove_isp_chain(landing, vpn, target); });
}

IspLandingConfig isp_at(std::uint16_t port, ProxyProtocol protocol, std::optional<std::string> user = std::nullopt,
                        std::optional<std::string> password = std::nullopt) {
  IspLandingConfig landing;
  landing.enabled = true;
  landing.server = "127.0.0.1";
  landing.port = port;
  landing.protocol = protocol;
  landing.username = std::move(user);
  landing.password = std::move(password);
  return landing;
}

LocalVpnConfig vpn_at(std::uint16_t port, ProxyProtocol protocol = ProxyProtocol::socks5) {
  return {LocalVpnKind::local_proxy, protocol, "127.0.0.1", port, {}, {}};
}

TEST(ChainTarget, HostAndPortOfTheEchoAddress) {
  const struct {
    const char* url;
    std::optional<std::pair<std::string, std::uint16_t>> target;
  } cases[] = {
      {"https://api.ipify.org/", std::pair<std::string, std::uint16_t>{"api.ipify.org", 443}},
      {"http://127.0.0.1:9/ipv4", std::pair<std::string, std::uint16_t>{"127.0.0.1", 9}},
      {"http://claude.ai/ipv4", std::pair<std::string, std::uint16_t>{"claude.ai", 80}},
      {"http://[::1]:8080/x", std::pair<std::string, std::uint16_t>{"::1", 8080}},
      {"https://[::1]/", std::pair<std::string, std::uint16_t>{"::1", 443}},
      {"ftp://example.org/", std::nullopt},
      {"http://:80/", std::nullopt},
      {"http://host:0/", std::nullopt},
      {"http://host:99999/", std::nullopt},
      {"http://host:8a/", std::nullopt},
      {"http://user@host/", std::nullopt},
      {"http:///", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto target = chain_target_of(c.url);
    ASSERT_EQ(target.has_value(), c.target.has_value()) << c.url;
    if (target) {
      EXPECT_EQ(target->host, c.target->first) << c.url;
      EXPECT_EQ(target->port, c.target->second) << c.url;
    }
  }
}

// The real chain a start proves: microsocks or tinyproxy as the local VPN, a password-locked
// microsocks or tinyproxy as the static ISP, and a loopback listener as the echo service. The
// sentence names the link that broke; the echo service never receives a byte.
TEST(IspChainProof, RealProxiesNameTheLinkThatBroke) {
  auto vpn = ProxyDaemon::microsocks();
  auto http_vpn = ProxyDaemon::tinyproxy();
  auto locked_vpn = ProxyDaemon::microsocks_with_password("vpn-user", "vpn-pass");  // refuses what quillon asks
  auto isp = ProxyDaemon::microsocks_with_password("isp", "secret");
  auto http_isp = ProxyDaemon::tinyproxy();
  for (const auto* d : {&vpn, &http_vpn, &locked_vpn, &isp, &http_isp}) ASSERT_TRUE(d->ready()) << d->name();
  ScriptedPeer echo([](PeerConnection& peer) { peer.hold_until_closed(); });
  const std::uint16_t nothing = tests::free_loopback_port();
  const ChainTarget target{"127.0.0.1", echo.port()};
  const ChainTarget closed_target{"127.0.0.1", tests::free_loopback_port()};
  const std::string isp_where = "127.0.0.1:" + std::to_string(isp.port());

  const struct {
    const char* name;
    LocalVpnConfig vpn;
    IspLandingConfig landing;
    ChainTarget target;
    std::optional<std::string> starts;  // none: the chain answered
  } cases[] = {
      {"the good chain", vpn_at(vpn.port()), isp_at(isp.port(), ProxyProtocol::socks5, "isp", "secret"), target,
       std::nullopt},
      {"the good chain through an HTTP local VPN", vpn_at(http_vpn.port(), ProxyProtocol::http),
       isp_at(isp.port(), ProxyProtocol::socks5, "isp", "secret"), target, std::nullopt},
      {"the good chain to an HTTP ISP", vpn_at(vpn.port()), isp_at(http_isp.port(), ProxyProtocol::http), target,
       std::nullopt},
      {"a wrong password", vpn_at(vpn.port()), isp_at(isp.port(), ProxyProtocol::socks5, "isp", "wrongpass"), target,
       "链路验证未通过：静态 ISP " + isp_where + " 拒绝了登录（用户名或密码错误）。"},
      {"no password for a locked ISP", vpn_at(vpn.port()), isp_at(isp.port(), ProxyProtocol::socks5), target,
       "链路验证未通过：静态 ISP " + isp_where + " 拒绝了登录（ISP 要求的登录方式未被满足）。"},
      {"nothing listening at the ISP", vpn_at(vpn.port()), isp_at(nothing, ProxyProtocol::socks5, "isp", "secret"),
       target,
       "链路验证未通过：经本机 VPN 连不上静态 ISP 127.0.0.1:" + std::to_string(nothing) +
           "（本机 VPN 转发至 ISP 失败 (code=5)）。"},
      {"a local VPN that refuses the ISP", vpn_at(locked_vpn.port()),
       isp_at(isp.port(), ProxyProtocol::socks5, "isp", "secret"), target,
       "链路验证未通过：本机 VPN（127.0.0.1:" + std::to_string(locked_vpn.port()) + "）未能连通静态 ISP " + isp_where +
           "（本机 VPN SOCKS5 握手失败）。"},
      {"nothing listening at the local VPN", vpn_at(nothing),
       isp_at(isp.port(), ProxyProtocol::socks5, "isp", "secret"), target,
       "链路验证未通过：本机 VPN（127.0.0.1:" + std::to_string(nothing) + "）未能连通静态 ISP " + isp_where},
      {"an ISP that cannot reach the echo service", vpn_at(vpn.port()),
       isp_at(isp.port(), ProxyProtocol::socks5, "isp", "secret"), closed_target,
       "链路验证未通过：静态 ISP " + isp_where + " 未能接通 127.0.0.1:" + std::to_string(closed_target.port) +
           "（ISP 拒绝转发 (code=5)）。"},
  };
  for (const auto& c : cases) {
    const auto problem = prove(c.landing, c.vpn, c.target);
    // The start's form, on a loop of its own, answers the same.
    EXPECT_EQ(prove_isp_chain_blocking(c.landing, c.vpn, c.target), problem) << c.name;
    if (!c.starts) {
      EXPECT_EQ(problem, std::nullopt) << c.name;
    } else {
      ASSERT_TRUE(problem.has_value()) << c.name;
      EXPECT_TRUE(problem->starts_with(*c.starts)) << c.name << ": " << *problem;
      EXPECT_NE(problem->find("护盾已开启，但 Claude 暂时无法访问："), std::string::npos) << c.name << ": " << *problem;
    }
  }
  echo.finish();
  EXPECT_EQ(echo.accepted(), 6);  // one CONNECT of each good chain, by each form
  for (const auto& received : echo.transcripts()) EXPECT_EQ(received, "");
}

// An ISP that takes the connection and never answers is the ISP's link, within the proof's limit.
TEST(IspChainProof, ASilentIspIsTheIspsLink) {
  auto vpn = ProxyDaemon::microsocks();
  ASSERT_TRUE(vpn.ready());
  ScriptedPeer silent([](PeerConnection& peer) { peer.hold_until_closed(); });
  const auto started = std::chrono::steady_clock::now();
  const auto problem = prove(isp_at(silent.port(), ProxyProtocol::socks5, "isp", "secret"), vpn_at(vpn.port()),
                             ChainTarget{"127.0.0.1", 9});
  EXPECT_LT(std::chrono::steady_clock::now() - started, kChainProofLimit + std::chrono::seconds(1));
  ASSERT_TRUE(problem.has_value());
  EXPECT_TRUE(problem->starts_with("链路验证未通过：静态 ISP 127.0.0.1:" + std::to_string(silent.port()) +
                                   " 未能接通 127.0.0.1:9（ISP 未应答 SOCKS5 握手）"))
      << *problem;
}

}  // namespace
}  // namespace quillon
