// Detection on a machine with a second user (Linux, as root): that user's proxy is not the VPN.
#include <unistd.h>

#include <gtest/gtest.h>

#include "localvpn/local_vpn_detection.h"
#include "platform/network_inventory.h"
#include "tests/localvpn/fake_seams.h"
#include "tests/support/proxy_daemons.h"
#include "tests/support/temp_env.h"

namespace quillon {
namespace {

using platform::SavedSystemProxy;

std::string port_text(std::uint16_t port) { return std::to_string(port); }

TEST(DetectLocalVpn, AnotherUsersRealProxyIsPassedOver) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can start a proxy as another user";
  auto theirs = tests::ProxyDaemon::microsocks_as_user(65534);
  auto mine = tests::ProxyDaemon::microsocks();
  ASSERT_TRUE(theirs.ready());
  ASSERT_TRUE(mine.ready());
  tests::TempDir runtime;
  tests::FakeSystemProxy settings;
  settings.value = SavedSystemProxy{1, "127.0.0.1:" + port_text(theirs.port()), ""};
  Services services{.system_proxy = &settings, .network = &platform::system_network_inventory()};

  const auto found = detect_local_vpn(runtime.path(), services, std::vector{theirs.port(), mine.port()});
  EXPECT_TRUE(found.detected);
  EXPECT_EQ(found.port, mine.port());
  EXPECT_NE(found.detail.find("已跳过 127.0.0.1:" + port_text(theirs.port()) + "：监听该端口的是本机其他用户的程序。"),
            std::string::npos)
      << found.detail;

  // Chosen before, the address is still not another user's VPN.
  const LocalVpnConfig configured{
      LocalVpnKind::local_proxy, ProxyProtocol::socks5, "127.0.0.1", theirs.port(), std::nullopt, "mine"};
  const auto resolved = resolve_local_vpn_target(runtime.path(), services, configured, std::vector{mine.port()});
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->port, mine.port());
}

}  // namespace
}  // namespace quillon
