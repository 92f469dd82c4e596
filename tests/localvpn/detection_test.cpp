#include "localvpn/local_vpn_detection.h"

#include <gtest/gtest.h>

#include "platform/network_inventory.h"
#include "tests/localvpn/fake_seams.h"
#include "tests/localvpn/printers.h"
#include "tests/support/loopback_peers.h"
#include "tests/support/proxy_daemons.h"
#include "tests/support/temp_env.h"

namespace quillon {
namespace {

using platform::SavedSystemProxy;
using tests::FakeInventory;
using tests::FakeSystemProxy;
using tests::ScriptedPeer;

// One fake computer per scenario. services points at the sibling members, so a copy of a Machine
// would still use the original's fakes.
struct Machine {
  tests::TempDir runtime;
  FakeSystemProxy settings;
  FakeInventory inventory;
  Services services{.system_proxy = &settings, .network = &inventory};

  LocalVpnDetection detect(const std::vector<std::uint16_t>& ports) {
    return detect_local_vpn(runtime.path(), services, ports);
  }
};

std::string port_text(std::uint16_t port) { return std::to_string(port); }

TEST(DetectLocalVpn, SocksPortOnTheFixedList) {
  Machine m;
  ScriptedPeer vpn(tests::socks5_peer());
  m.inventory.listeners[vpn.port()] = "vpnclient";
  m.inventory.adapters = {"tun0"};
  const std::uint16_t dead = tests::free_loopback_port();

  // The dead port comes first, so detection must get past a port without a listener and still find
  // the peer.
  const LocalVpnDetection found = m.detect({dead, vpn.port()});
  LocalVpnDetection expected;
  expected.detected = true;
  expected.protocol = ProxyProtocol::socks5;
  expected.port = vpn.port();
  expected.process_name = "vpnclient";
  expected.detail = "已通过本机监听端口识别本机 VPN：vpnclient · 127.0.0.1:" + port_text(vpn.port()) + "（SOCKS5）";
  EXPECT_EQ(found, expected);
  // The lookup is made for the winner's port alone; the dead one does not reach the inventory.
  EXPECT_EQ(m.inventory.port_lookups, std::vector<std::uint16_t>{vpn.port()});
  EXPECT_EQ(m.inventory.adapter_lookups, 0);  // adapters are only listed without a winner
}

TEST(DetectLocalVpn, SourcesNameTheWinner) {
  // The peer answers the SOCKS5 greeting with method 2, username and password, instead of 0, no
  // authentication. Detection does not take this for usable SOCKS5 and reports the port as HTTP.
  ScriptedPeer http_like(tests::socks5_greeting_answer("\x05\x02"));
  const std::string address = "127.0.0.1:" + port_text(http_like.port());
  const struct {
    std::string name;
    std::optional<SavedSystemProxy> present;
    std::optional<SavedSystemProxy> backup;
    std::string detail;
    std::optional<std::string> raw;
  } cases[] = {
      {"system proxy", SavedSystemProxy{1, "http=" + address + ";https=" + address, ""}, std::nullopt,
       "已通过系统代理识别本机 VPN：" + address + "（HTTP）", "http=" + address + ";https=" + address},
      {"saved system proxy", SavedSystemProxy{1, "127.0.0.1:17890", ""}, SavedSystemProxy{1, address, ""},
       "已通过原系统 VPN识别本机 VPN：" + address + "（HTTP）", "127.0.0.1:17890"},
      {"fixed port", std::nullopt, std::nullopt, "已通过本机监听端口识别本机 VPN：" + address + "（HTTP）",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m;
    m.settings.value = c.present;
    if (c.backup)
      tests::write_file(m.runtime.path() / "prev_sysproxy.json", Json({{"proxy_enable", c.backup->proxy_enable},
                                                                       {"proxy_server", c.backup->proxy_server},
                                                                       {"proxy_override", c.backup->proxy_override}})
                                                                     .dump(2));
    // Rows with a setting or a backup get an empty port list, so the address cannot have come from
    // the fixed ports. In the saved row the present proxy is our own 17890 and is skipped, yet its
    // text is still what raw_system_proxy reports.
    const auto found = m.detect(c.present || c.backup ? std::vector<std::uint16_t>{} : std::vector{http_like.port()});
    EXPECT_TRUE(found.detected);
    EXPECT_EQ(found.kind, LocalVpnKind::local_proxy);
    EXPECT_EQ(found.protocol, ProxyProtocol::http);
    EXPECT_EQ(found.process_name, std::nullopt);
    EXPECT_EQ(found.detail, c.detail);
    EXPECT_EQ(found.raw_system_proxy, c.raw);
  }
}

TEST(DetectLocalVpn, WithoutAnAnsweringPort) {
  const std::vector<std::uint16_t> dead = {tests::free_loopback_port(), tests::free_loopback_port()};
  {
    Machine m;
    m.inventory.adapters = {"Clash", "tun0"};
    m.settings.value = SavedSystemProxy{1, "127.0.0.1:17890", ""};
    // Our own takeover address and two dead ports give no winner, so the adapters decide. The
    // first, Clash, is named in the detail, both are listed, and port 0 marks that there is no
    // proxy port to connect to.
    const auto found = m.detect(dead);
    LocalVpnDetection expected;
    expected.detected = true;
    expected.kind = LocalVpnKind::tun_passthrough;
    expected.protocol = ProxyProtocol::http;
    expected.port = 0;
    expected.raw_system_proxy = "127.0.0.1:17890";
    expected.tun_adapters = {"Clash", "tun0"};
    expected.detail = "已检测到全局 VPN 虚拟网卡（Clash），将直接借道该 VPN 串联静态 ISP";
    EXPECT_EQ(found, expected);
    EXPECT_TRUE(m.inventory.port_lookups.empty());
  }
  {
    Machine m;
    const auto found = m.detect(dead);
    LocalVpnDetection expected;
    expected.detail = "暂未检测到运行中的本机 VPN。请先开启电脑上的 VPN 软件，再点击「重新检测」。";
    EXPECT_EQ(found, expected);
    EXPECT_EQ(m.inventory.adapter_lookups, 1);
  }
  {
    tests::TempDir runtime;
    EXPECT_FALSE(detect_local_vpn(runtime.path(), Services{}, dead).detected);  // no seams at all
  }
}

TEST(DetectLocalVpn, RealProxiesAndTheRealListenerLookup) {
  auto socks = tests::ProxyDaemon::microsocks();
  auto http = tests::ProxyDaemon::tinyproxy();
  ASSERT_TRUE(socks.ready());
  ASSERT_TRUE(http.ready());
  tests::TempDir runtime;
  Services services{.network = &platform::system_network_inventory()};

  auto found =
      detect_local_vpn(runtime.path(), services, std::vector{tests::free_loopback_port(), http.port(), socks.port()});
  if (!http.listener_owner_known()) {
    // Under Wine the daemons are Linux programs, whose owner Windows cannot read: they wait for
    // the user to name them.
    EXPECT_FALSE(found.detected);
    EXPECT_NE(found.detail.find("无法确认监听该端口的程序属于您"), std::string::npos) << found.detail;
    return;
  }
  EXPECT_EQ(found.protocol, ProxyProtocol::http);
  EXPECT_EQ(found.port, http.port());
  EXPECT_EQ(found.process_name, http.listener_name());

  found = detect_local_vpn(runtime.path(), services, std::vector{socks.port(), http.port()});
  EXPECT_EQ(found.protocol, ProxyProtocol::socks5);
  EXPECT_EQ(found.process_name, socks.listener_name());
  const std::string process_part = socks.listener_name() ? *socks.listener_name() + " · " : "";
  EXPECT_EQ(found.detail,
            "已通过本机监听端口识别本机 VPN：" + process_part + "127.0.0.1:" + port_text(socks.port()) + "（SOCKS5）");
}

TEST(DetectLocalVpn, JsonForm) {
  LocalVpnDetection d = detection_failure_record();
  // Comparing the dumped string fixes the key order as well as the values, and shows that absent
  // optionals appear as null rather than being left out.
  EXPECT_EQ(Json(d).dump(),
            R"({"detected":false,"kind":"local_proxy","protocol":"socks5","host":"127.0.0.1","port":7890,)"
            R"("process_name":null,"raw_system_proxy":null,"tun_adapters":[],)"
            R"("detail":"检测本机 VPN 时发生异常，请点击「重新检测」。"})");
  d.kind = LocalVpnKind::tun_passthrough;
  d.protocol = ProxyProtocol::http;
  d.process_name = "clash";
  d.raw_system_proxy = " 127.0.0.1:7890";
  d.tun_adapters = {"utun", "tun0"};
  const Json j = d;
  EXPECT_EQ(j["kind"], "tun_passthrough");
  EXPECT_EQ(j["protocol"], "http");
  EXPECT_EQ(j["process_name"], "clash");
  EXPECT_EQ(j["raw_system_proxy"], " 127.0.0.1:7890");
  EXPECT_EQ(j["tun_adapters"], Json({"utun", "tun0"}));
}

// A listener that another user opened, or whose owner cannot be read, would be handed the ISP
// password by the ISP probe: it is passed over, and the detail says so.
TEST(DetectLocalVpn, PassesOverListenersThatAreNotTheUsers) {
  using platform::ListenerOwner;
  ScriptedPeer first(tests::socks5_peer());
  ScriptedPeer second(tests::socks5_peer());
  const std::string first_address = "127.0.0.1:" + port_text(first.port());
  const std::string second_address = "127.0.0.1:" + port_text(second.port());
  const std::string theirs = "已跳过 " + first_address + "：监听该端口的是本机其他用户的程序。";
  const std::string unknown =
      "已跳过 " + first_address + "：无法确认监听该端口的程序属于您；如确是您的 VPN，请在快速设置中手动填写该地址。";
  const std::string found_second = "已通过本机监听端口识别本机 VPN：" + second_address + "（SOCKS5）";
  const struct {
    std::string name;
    bool from_system_proxy;  // the first listener is the system proxy's address, else a fixed port
    ListenerOwner first_owner;
    std::optional<ListenerOwner> second_owner;  // none: no second listener on the list
    std::optional<std::uint16_t> adopted;
    std::string detail;
  } cases[] = {
      {"ours", false, ListenerOwner::this_user, ListenerOwner::this_user, first.port(),
       "已通过本机监听端口识别本机 VPN：" + first_address + "（SOCKS5）"},
      {"another user's, then ours", false, ListenerOwner::another_user, ListenerOwner::this_user, second.port(),
       found_second + "。" + theirs},
      {"unreadable, then ours", false, ListenerOwner::unknown, ListenerOwner::this_user, second.port(),
       found_second + "。" + unknown},
      {"the system proxy is another user's", true, ListenerOwner::another_user, ListenerOwner::this_user, second.port(),
       found_second + "。" + theirs},
      {"another user's, nothing else", false, ListenerOwner::another_user, std::nullopt, std::nullopt,
       std::string(kNoLocalVpnDetail) + theirs},
      {"both another user's", false, ListenerOwner::another_user, ListenerOwner::another_user, std::nullopt,
       std::string(kNoLocalVpnDetail) + theirs + "已跳过 " + second_address + "：监听该端口的是本机其他用户的程序。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m;
    m.inventory.owners[first.port()] = c.first_owner;
    std::vector<std::uint16_t> ports;
    if (c.from_system_proxy)
      m.settings.value = SavedSystemProxy{1, first_address, ""};
    else
      ports.push_back(first.port());
    if (c.second_owner) {
      m.inventory.owners[second.port()] = *c.second_owner;
      ports.push_back(second.port());
    }
    const auto found = m.detect(ports);
    EXPECT_EQ(found.detected, c.adopted.has_value());
    if (c.adopted) {
      EXPECT_EQ(found.port, *c.adopted);
    }
    EXPECT_EQ(found.detail, c.detail);
  }
}

TEST(ResolveLocalVpnTarget, ConfiguredFirstThenDetection) {
  ScriptedPeer password_socks(tests::socks5_greeting_answer("\x05\x02"));
  ScriptedPeer plain_socks(tests::socks5_peer());
  const std::uint16_t dead = tests::free_loopback_port();
  Machine m;

  // A TUN pass-through is taken as it is, without any probe.
  const LocalVpnConfig tun{
      LocalVpnKind::tun_passthrough, ProxyProtocol::http, "127.0.0.1", plain_socks.port(), std::nullopt, "wg"};
  EXPECT_EQ(resolve_local_vpn_target(m.runtime.path(), m.services, tun, std::vector{plain_socks.port()}), tun);
  plain_socks.finish();
  EXPECT_EQ(plain_socks.accepted(), 0);

  // A configured proxy that answers keeps everything but its kind and protocol.
  const LocalVpnConfig configured{LocalVpnKind::local_proxy, ProxyProtocol::socks5, " 127.0.0.1 ",
                                  password_socks.port(),     "vpnclient",           "mine"};
  auto resolved = resolve_local_vpn_target(m.runtime.path(), m.services, configured, std::vector<std::uint16_t>{});
  ASSERT_TRUE(resolved);
  LocalVpnConfig expected = configured;
  expected.protocol = ProxyProtocol::http;
  EXPECT_EQ(*resolved, expected);

  // A configured proxy that is gone: full detection, its detail as the label.
  ScriptedPeer found_socks(tests::socks5_peer());
  m.inventory.listeners[found_socks.port()] = "sing-box";
  LocalVpnConfig gone = configured;
  gone.port = dead;
  resolved = resolve_local_vpn_target(m.runtime.path(), m.services, gone, std::vector{dead, found_socks.port()});
  ASSERT_TRUE(resolved);
  EXPECT_EQ(
      *resolved,
      (LocalVpnConfig{
          LocalVpnKind::local_proxy, ProxyProtocol::socks5, "127.0.0.1", found_socks.port(), "sing-box",
          "已通过本机监听端口识别本机 VPN：sing-box · 127.0.0.1:" + port_text(found_socks.port()) + "（SOCKS5）"}));

  // A configured address that another user's program now answers is not the VPN the user chose;
  // one whose owner cannot be read is, since the user chose it.
  m.inventory.owners[password_socks.port()] = platform::ListenerOwner::another_user;
  resolved = resolve_local_vpn_target(m.runtime.path(), m.services, configured, std::vector{found_socks.port()});
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->port, found_socks.port());
  m.inventory.owners[password_socks.port()] = platform::ListenerOwner::unknown;
  resolved = resolve_local_vpn_target(m.runtime.path(), m.services, configured, std::vector{found_socks.port()});
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->port, password_socks.port());

  // Nothing configured, nothing found.
  const auto none = resolve_local_vpn_target(m.runtime.path(), m.services, std::nullopt, std::vector{dead});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "未检测到运行中的本机 VPN，请先开启电脑上的 VPN 软件后再启动护盾。");

  // Nothing configured, an adapter found.
  m.inventory.adapters = {"tailscale0"};
  resolved = resolve_local_vpn_target(m.runtime.path(), m.services, std::nullopt, std::vector{dead});
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->kind, LocalVpnKind::tun_passthrough);
  EXPECT_EQ(resolved->port, 0);
  EXPECT_EQ(resolved->label, "已检测到全局 VPN 虚拟网卡（tailscale0），将直接借道该 VPN 串联静态 ISP");
}

}  // namespace
}  // namespace quillon
