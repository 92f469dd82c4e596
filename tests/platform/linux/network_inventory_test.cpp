#include "platform/linux/network_inventory.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <bit>

#include <gtest/gtest.h>

#include "base/text.h"
#include "platform/linux/proc_net_tcp.h"
#include "platform/listener_address.h"
#include "tests/support/loopback_peers.h"
#include "tests/support/proxy_daemons.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_env.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using platform::LinuxInventoryRoots;

// A /proc and /sys/class/net as a little-endian kernel shows them.
struct FakeKernel {
  tests::TempDir dir;
  // Built from dir, so it has to be declared after it.
  LinuxInventoryRoots roots{dir.path() / "proc", dir.path() / "sys" / "class" / "net"};

  FakeKernel() {
    const std::string head =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
    auto row = [](const std::string& local, const std::string& state, const std::string& inode) {
      return "   0: " + local + " 00000000:0000 " + state + " 00000000:00000000 00:00000000 00000000     0        0 " +
             inode + " 1 0000000000000000 100 0 0 10 0\n";
    };
    tests::write_file(roots.proc / "net" / "tcp",
                      head + row("0100007F:1ED2", "0A", "1111")   // 127.0.0.1:7890 listening
                          + row("0A01A8C0:1ED3", "0A", "2222")    // 192.168.1.10:7891 listening
                          + row("00000000:1ED4", "01", "3333")    // 0.0.0.0:7892 connected
                          + row("00000000:1ED6", "0A", "5555")    // 0.0.0.0:7894, no process holds it
                          + row("0200007F:1ED7", "0A", "6666"));  // 127.0.0.2:7895 listening
    // An IPv6 address is printed as four 32-bit words, each with its bytes reversed. That is why
    // the final word of ::1 reads 01000000 and the mapped prefix reads FFFF0000.
    tests::write_file(roots.proc / "net" / "tcp6",
                      head + row("00000000000000000000000001000000:1ED5", "0A", "4444")   // [::1]:7893
                          + row("00000000000000000000000000000000:1ED2", "0A", "7777")    // [::]:7890
                          + row("0000000000000000FFFF00000100007F:1ED8", "0A", "8888"));  // ::ffff:127.0.0.1:7896
    // Holds a pipe with the same number as the socket on port 7890. Matching the number alone
    // could name this process, so the link text has to say socket as well.
    process(50, "decoy", {"pipe:[1111]"});
    process(100, "vpnclient", {"socket:[1111]", "socket:[6666]", "socket:[2222]"});
    process(200, "clash-verge", {"socket:[4444]"});
    process(300, "other", {"socket:[7777]", "socket:[8888]"});
    // A folder in /proc whose name is not a process id; the scan has to pass over it.
    fs::create_directories(roots.proc / "sys");

    // Bit 0x1 of the flags means switched on: 0x1003 has it, 0x1002 and 0x80 do not. The third
    // argument is the interface index, given out of order on purpose, for example 7 for tailscale0
    // before 5 for tun0.
    adapter("lo", "0x9", "1");
    adapter("eth0", "0x1003", "2");
    adapter("tunl0", "0x80", "3");  // the kernel's switched-off stub devices
    adapter("gretap0", "0x1002", "4");
    adapter("tailscale0", "0x10d1", "7");
    adapter("tun0", "0x1091", "5");
    adapter("Clash", "0x1003", "6");
    // No keyword in these names: the device's kind tells.
    adapter("wg0", "0x91", "8", {{"uevent", "DEVTYPE=wireguard\nINTERFACE=wg0\nIFINDEX=8"}});
    // A tun_flags file marks a TUN device (bit 0x1) or a TAP device (bit 0x2), and both kinds are
    // expected in the result. The uevent text here has no DEVTYPE line, so tun_flags alone has to
    // decide.
    adapter("nordlynx", "0x1091", "9", {{"uevent", "INTERFACE=nordlynx\nIFINDEX=9"}, {"tun_flags", "0x1001"}});
    adapter("Meta", "0x1091", "10", {{"tun_flags", "0x1001"}});
    adapter("tapdev", "0x1003", "11", {{"tun_flags", "0x1002"}});
    adapter("wgdown", "0x90", "12", {{"uevent", "DEVTYPE=wireguard"}});  // switched off
    adapter("tundown", "0x1090", "13", {{"tun_flags", "0x1001"}});
    adapter("veth1", "0x1003", "14", {{"uevent", "DEVTYPE=veth\nINTERFACE=veth1"}});
    // Contains the wanted text in the middle of a line, and wgx0 below has it as the start of a
    // longer word. Neither may count, so DEVTYPE=wireguard has to match a whole line.
    adapter("br0", "0x1003", "15", {{"uevent", "DEVTYPE=bridge\nWIREGUARD=DEVTYPE=wireguard"}});
    adapter("wgx0", "0x1003", "16", {{"uevent", "DEVTYPE=wireguardx"}});
    // The name has a VPN keyword but there is no flags file, so nothing says the adapter is on and
    // it must be left out.
    fs::create_directories(roots.sys_class_net / "vpn-noflags");
  }

  // The links dangle, since socket:[1111] is no real path. A reader has to take the text of the
  // link and not follow it. Numbering starts at 3, after the three standard streams.
  void process(int pid, const std::string& comm, const std::vector<std::string>& links) {
    const fs::path folder = roots.proc / std::to_string(pid);
    fs::create_directories(folder / "fd");
    tests::write_file(folder / "comm", comm + "\n");
    int fd = 3;
    for (const auto& link : links) fs::create_symlink(link, folder / "fd" / std::to_string(fd++));
  }

  // Values get a trailing newline, as the kernel's own files have, so the reader must cope with
  // it. No folder is made here; write_file has to create the adapter's.
  void adapter(const std::string& name, const std::string& flags, const std::string& index,
               const std::vector<std::pair<std::string, std::string>>& extra_files = {}) {
    tests::write_file(roots.sys_class_net / name / "flags", flags + "\n");
    tests::write_file(roots.sys_class_net / name / "ifindex", index + "\n");
    for (const auto& [file, text] : extra_files) tests::write_file(roots.sys_class_net / name / file, text + "\n");
  }
};

TEST(LinuxNetworkInventory, ReadsPreparedKernelViews) {
  if (std::endian::native != std::endian::little) GTEST_SKIP() << "the prepared tables are little-endian";
  FakeKernel kernel;
  auto inventory = platform::make_linux_network_inventory(kernel.roots);
  const std::pair<std::uint16_t, std::optional<std::string>> cases[] = {
      {7890, "vpnclient"},    // the IPv4 table comes first
      {7891, std::nullopt},   // LAN address only
      {7892, std::nullopt},   // not listening
      {7893, "clash-verge"},  // [::1]
      {7894, std::nullopt},   // nobody holds the socket
      {7895, std::nullopt},   // 127.0.0.2 is not one of the four addresses
      {7896, std::nullopt},   // nor is an IPv4-mapped address
      {7897, std::nullopt},
  };
  for (const auto& [port, name] : cases) EXPECT_EQ(inventory->listening_process_name(port), name) << port;
  // Ordered by interface index, 5 to 11, and not by creation or name. The index is compared as a
  // number: as text, Meta's 10 would come before tun0's 5.
  EXPECT_EQ(inventory->vpn_adapter_names(),
            (std::vector<std::string>{"tun0", "Clash", "tailscale0", "wg0", "nordlynx", "Meta", "tapdev"}));

  // With both trees absent the answers are "no process" and an empty list, not an error.
  auto empty = platform::make_linux_network_inventory({kernel.dir.path() / "none", kernel.dir.path() / "none"});
  EXPECT_EQ(empty->listening_process_name(7890), std::nullopt);
  EXPECT_TRUE(empty->vpn_adapter_names().empty());
}

// Taken from comm and not from the program's path, because the kernel cuts comm to 15 characters
// and the lookup reports the cut name.
std::string own_process_name() { return std::string(trim_ascii(tests::read_file("/proc/self/comm"))); }

// Binds to port 0, so the kernel picks a free one, and stores it in port. On failure it returns
// -1, leaves port unchanged and closes any socket it opened; on success the caller has to close
// the descriptor.
int listen_on(int family, const std::string& address, std::uint16_t& port) {
  const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_storage storage{};
  socklen_t size = 0;
  if (family == AF_INET) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    v4->sin_family = AF_INET;
    ::inet_pton(AF_INET, address.c_str(), &v4->sin_addr);
    size = sizeof *v4;
  } else {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    v6->sin6_family = AF_INET6;
    ::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr);
    size = sizeof *v6;
  }
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&storage), size) != 0 || ::listen(fd, 4) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &size);
  port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&storage)->sin_port
                                 : reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
  return fd;
}

TEST(LinuxNetworkInventory, FindsRealListeners) {
  auto& inventory = platform::system_network_inventory();
  tests::ScriptedPeer own(tests::silent_peer());
  EXPECT_EQ(inventory.listening_process_name(own.port()), own_process_name());

  // Unlike the listener above, this one belongs to another process, so its name has to be found
  // through that process's fd folder.
  auto daemon = tests::ProxyDaemon::microsocks();
  ASSERT_TRUE(daemon.ready());
  EXPECT_EQ(inventory.listening_process_name(daemon.port()), "microsocks");

  EXPECT_EQ(inventory.listening_process_name(tests::free_loopback_port()), std::nullopt);

  std::uint16_t port = 0;
  const int other_loopback = listen_on(AF_INET, "127.0.0.2", port);
  ASSERT_GE(other_loopback, 0);
  EXPECT_EQ(inventory.listening_process_name(port), std::nullopt);
  ::close(other_loopback);

  const int v6 = listen_on(AF_INET6, "::1", port);
  // A machine without the IPv6 loopback address skips this check instead of failing.
  if (v6 >= 0) {
    EXPECT_EQ(inventory.listening_process_name(port), own_process_name());
    ::close(v6);
  }
}

TEST(LinuxNetworkInventory, ListenerOwnersComeFromTheUidColumn) {
  const auto row = [](const std::string& local, const std::string& uid) {
    return "   0: " + local + " 00000000:0000 0A 00000000:00000000 00:00000000 00000000  " + uid + "        0 1 1\n";
  };
  const std::string v4 = row("0100007F:1ED2", "1000")                             // 127.0.0.1:7890, ours
                         + row("0100007F:1ED3", "0")                              // 127.0.0.1:7891, root's
                         + row("0100007F:1ED4", "1001")                           // 127.0.0.1:7892, another user's
                         + row("00000000:1ED5", "1001")                           // 0.0.0.0:7893, another user's
                         + row("0100007F:1ED6", "1000")                           // 127.0.0.1:7894, ours ...
                         + row("0500007F:1ED7", "1001")                           // 127.0.0.5:7895, another user's
                         + row("0100007F:1ED8", "x");                             // 127.0.0.1:7896, unreadable
  const std::string v6 = row("00000000000000000000000000000000:1ED6", "1001")     // ... and [::]:7894 another's
                         + row("0000000000000000FFFF00000100007F:1ED9", "1001")   // ::ffff:127.0.0.1:7897
                         + row("00000000000000000000000001000000:1EDA", "1001");  // [::1]:7898
  using platform::ListenerOwner;
  const std::vector<platform::AddressBytes> v4_loopback = platform::connection_addresses("127.0.0.1");
  const struct {
    std::string host;
    std::uint16_t port;
    ListenerOwner owner;
  } cases[] = {
      {"127.0.0.1", 7890, ListenerOwner::this_user},    {"127.0.0.1", 7891, ListenerOwner::this_user},
      {"127.0.0.1", 7892, ListenerOwner::another_user}, {"127.0.0.1", 7893, ListenerOwner::another_user},
      {"127.0.0.1", 7894, ListenerOwner::another_user}, {"127.0.0.1", 7895, ListenerOwner::unknown},
      {"127.0.0.5", 7895, ListenerOwner::another_user}, {"127.0.0.5", 7893, ListenerOwner::another_user},
      {"127.0.0.1", 7896, ListenerOwner::unknown},      {"127.0.0.1", 7897, ListenerOwner::another_user},
      {"127.0.0.1", 7898, ListenerOwner::unknown},      {"::1", 7898, ListenerOwner::another_user},
      {"[::1]", 7898, ListenerOwner::another_user},     {"localhost", 7898, ListenerOwner::another_user},
      {"localhost", 7890, ListenerOwner::this_user},    {"127.0.0.1", 7899, ListenerOwner::unknown},
      {"vpn.example", 7890, ListenerOwner::unknown},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::read_listener_owner({v4, v6}, platform::connection_addresses(c.host), c.port, 1000), c.owner)
        << c.host << ":" << c.port;
}

TEST(LinuxNetworkInventory, TellsAnotherUsersListenerFromOurs) {
  auto& inventory = platform::system_network_inventory();
  tests::ScriptedPeer own(tests::silent_peer());
  EXPECT_EQ(inventory.listener_owner("127.0.0.1", own.port()), platform::ListenerOwner::this_user);
  EXPECT_EQ(inventory.listener_owner("127.0.0.1", tests::free_loopback_port()), platform::ListenerOwner::unknown);
  if (::geteuid() != 0) GTEST_SKIP() << "only root can start a listener as another user";
  auto theirs = tests::ProxyDaemon::microsocks_as_user(65534);
  ASSERT_TRUE(theirs.ready());
  EXPECT_EQ(inventory.listener_owner("127.0.0.1", theirs.port()), platform::ListenerOwner::another_user);
}

// A network namespace of the test's own, with VPN-like adapters in it.
class TestNamespace {
 public:
  // The process id keeps test runs at the same time from sharing a name. ok_ records whether this
  // object made the namespace, so the destructor does not delete one that it failed to add.
  TestNamespace() : name_("quillon-lv-" + std::to_string(::getpid())) { ok_ = ip({"netns", "add", name_}); }
  ~TestNamespace() {
    if (ok_) ip({"netns", "del", name_});
  }
  bool ok() const { return ok_; }
  const std::string& name() const { return name_; }

  // A switched-on or switched-off plain adapter (a dummy device, or a veth pair where the kernel
  // has no dummy devices) or TUN device.
  bool add_plain_adapter(const std::string& adapter, bool up) {
    // The veth attempt runs only when the dummy one fails. Its other end is named with a "p"
    // added, such as eth-test0p, and is left switched off.
    const bool added = ip({"-n", name_, "link", "add", adapter, "type", "dummy"}) ||
                       ip({"-n", name_, "link", "add", adapter, "type", "veth", "peer", "name", adapter + "p"});
    return added && (!up || ip({"-n", name_, "link", "set", adapter, "up"}));
  }
  bool add_tun_adapter(const std::string& adapter, bool up) {
    // No program opens this device, so it can be switched on yet carry no link. The inventory
    // still has to count it.
    const bool added = ip({"-n", name_, "tuntap", "add", "dev", adapter, "mode", "tun"});
    return added && (!up || ip({"-n", name_, "link", "set", adapter, "up"}));
  }

  // ip netns exec gives the command the namespace's own view of /sys, so the adapters listed there
  // are the ones made above. A non-zero exit fails the test, but the output is still returned.
  std::string run(const std::vector<std::string>& command) {
    std::vector<std::string> argv = {"ip", "netns", "exec", name_};
    argv.insert(argv.end(), command.begin(), command.end());
    const auto result = tests::run_program(argv, "", {}, std::chrono::seconds(20));
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return result.out;
  }

 private:
  static bool ip(std::vector<std::string> args) {
    args.insert(args.begin(), "ip");
    return tests::run_program(args, "", {}, std::chrono::seconds(20)).exit_code == 0;
  }

  std::string name_;
  bool ok_ = false;
};

TEST(LinuxNetworkInventory, AdaptersAndListenersInsideANetworkNamespace) {
  TestNamespace ns;
  if (!ns.ok()) GTEST_SKIP() << "network namespaces cannot be made here (ip netns add failed; needs root)";
  // Creation order matters: it gives tun-test0 a lower index than nordlynx, and the expected
  // output lists them that way. The name vpn-down0 has a keyword but the adapter stays off.
  // Skipping returns from the test, and the destructor then still removes the namespace.
  if (!ns.add_tun_adapter("tun-test0", true) || !ns.add_plain_adapter("eth-test0", true) ||
      !ns.add_plain_adapter("vpn-down0", false) || !ns.add_tun_adapter("nordlynx", true) ||
      !ns.add_tun_adapter("Meta-down", false))
    GTEST_SKIP() << "the virtual adapters cannot be made in the namespace (TUN, and dummy or veth)";

  // A TUN device counts whatever its name; a switched-off one and a plain adapter do not.
  EXPECT_EQ(ns.run({QUILLON_INVENTORY_TOOL, "adapters"}), "tun-test0\nnordlynx\n");

  // The namespace has its own sockets: a listener of this test is not seen from inside.
  tests::ScriptedPeer own(tests::silent_peer());
  EXPECT_EQ(ns.run({QUILLON_INVENTORY_TOOL, "listener", std::to_string(own.port())}), "");
}

}  // namespace
}  // namespace quillon
