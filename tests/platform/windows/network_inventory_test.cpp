#include "platform/network_inventory.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "base/text.h"
#include "platform/paths.h"
#include "test_support.h"

namespace quillon::platform {
namespace {

class Winsock : public ::testing::Environment {
 public:
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(::WSAStartup(MAKEWORD(2, 2), &data), 0);
  }
  void TearDown() override { ::WSACleanup(); }
};
const auto* const kWinsock = ::testing::AddGlobalTestEnvironment(new Winsock);

// A listening socket of this process on the address; port 0 picks a free port.
// Wine finds a socket's owner among the processes holding its Unix descriptor, and a process gets
// that descriptor only for calls Wine makes on the process's side (bind and listen run in Wine's
// server): the option set after listen is one, as a real server sets options on its sockets.
class Listener {
 public:
  Listener(int family, const char* address) : socket_(::socket(family, SOCK_STREAM, IPPROTO_TCP)) {
    sockaddr_storage storage{};
    int size = sizeof storage;
    const BOOL no_delay = TRUE;
    ::WSAStringToAddressA(const_cast<char*>(address), family, nullptr, reinterpret_cast<sockaddr*>(&storage), &size);
    ok_ = ::bind(socket_, reinterpret_cast<sockaddr*>(&storage), size) == 0 && ::listen(socket_, 1) == 0 &&
          ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&no_delay), sizeof no_delay) ==
              0 &&
          ::getsockname(socket_, reinterpret_cast<sockaddr*>(&storage), &size) == 0;
    port_ = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&storage)->sin_port
                                    : reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
  }
  ~Listener() { ::closesocket(socket_); }
  bool ok() const { return ok_; }
  std::uint16_t port() const { return port_; }

 private:
  SOCKET socket_;
  bool ok_ = false;
  std::uint16_t port_ = 0;
};

std::string own_process_name() { return own_executable_path()->stem().string(); }

// Wine 8 gives every IPv6 listener process id 0, its own too: there the IPv6 rows can only show
// that an owner it does not know is given no name.
TEST(WindowsNetworkInventoryTest, NamesTheProcessListeningOnLoopbackOrAnyAddress) {
  for (const auto& [family, address] : {std::pair{AF_INET, "127.0.0.1"}, std::pair{AF_INET, "0.0.0.0"},
                                        std::pair{AF_INET6, "::1"}, std::pair{AF_INET6, "::"}}) {
    SCOPED_TRACE(address);
    Listener listener(family, address);
    ASSERT_TRUE(listener.ok());
    const bool owner_unknown = family == AF_INET6 && testing::running_under_wine();
    EXPECT_EQ(system_network_inventory().listening_process_name(listener.port()),
              owner_unknown ? std::nullopt : std::optional(own_process_name()));
  }
}

TEST(WindowsNetworkInventoryTest, IgnoresOtherAddressesAndFreePorts) {
  Listener other(AF_INET, "127.0.0.2");
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(system_network_inventory().listening_process_name(other.port()), std::nullopt);
  std::uint16_t free_port = 0;
  {
    Listener closed(AF_INET, "127.0.0.1");
    free_port = closed.port();
  }
  EXPECT_EQ(system_network_inventory().listening_process_name(free_port), std::nullopt);
}

// Under Wine a listener of a Linux process shows process id 0, which names no Windows process.
TEST(WindowsNetworkInventoryTest, AHostListenerHasNoName) {
  const char* port = std::getenv("QUILLON_LINUX_LISTENER_PORT");
  if (!port) GTEST_SKIP() << "needs a Linux listener (tests/platform/windows/in_network_namespace.sh)";
  EXPECT_EQ(system_network_inventory().listening_process_name(static_cast<std::uint16_t>(std::stoi(port))),
            std::nullopt);
  // Nor has it an owner that can be read: it is not taken as the user's own.
  EXPECT_EQ(system_network_inventory().listener_owner("127.0.0.1", static_cast<std::uint16_t>(std::stoi(port))),
            ListenerOwner::unknown);
}

// The owner comes from the listening process's token: this process's own user.
TEST(WindowsNetworkInventoryTest, OurOwnListenerIsOurUsers) {
  Listener own(AF_INET, "127.0.0.1");
  ASSERT_TRUE(own.ok());
  EXPECT_EQ(system_network_inventory().listener_owner("127.0.0.1", own.port()), ListenerOwner::this_user);
  EXPECT_EQ(system_network_inventory().listener_owner("localhost", own.port()), ListenerOwner::this_user);
  Listener other(AF_INET, "127.0.0.2");
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(system_network_inventory().listener_owner("127.0.0.1", other.port()), ListenerOwner::unknown);
  EXPECT_EQ(system_network_inventory().listener_owner("127.0.0.2", other.port()), ListenerOwner::this_user);
}

// The adapters of a network namespace prepared by in_network_namespace.sh: VPN-like names that
// are up are listed, one that is down and an ordinary one are not.
TEST(WindowsNetworkInventoryTest, ListsTheVpnAdaptersThatAreUp) {
  const char* expected = std::getenv("QUILLON_EXPECTED_VPN_ADAPTERS");
  if (!expected) GTEST_SKIP() << "needs prepared adapters (tests/platform/windows/in_network_namespace.sh)";
  EXPECT_EQ(system_network_inventory().vpn_adapter_names(), split(expected, ","));
}

}  // namespace
}  // namespace quillon::platform
