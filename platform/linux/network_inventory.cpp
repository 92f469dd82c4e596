#include "platform/linux/network_inventory.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <set>
#include <sstream>

#include "base/text.h"
#include "platform/linux/proc_net_tcp.h"
#include "platform/listener_address.h"

namespace quillon::platform {
namespace fs = std::filesystem;

namespace {

// The kernel's IFF_UP bit, the lowest one in an adapter's flags.
constexpr unsigned kInterfaceUpFlag = 0x1;

std::optional<std::string> read_small_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Accepts a number only if it fills the whole trimmed text, so "12a" in base 10 gives none.
// Trimming drops the newline that ends sysfs values, and from_chars does not accept a "0x" prefix
// itself: "0x1003\n" is read as 1003 in base 16, which is 4099.
std::optional<unsigned long> parse_number(std::string_view text, int base) {
  text = trim_ascii(text);
  if (base == 16 && (text.starts_with("0x") || text.starts_with("0X"))) text.remove_prefix(2);
  unsigned long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Inodes of the listening sockets on the port in one /proc/net/tcp* table, in table order.
void collect_listening_inodes(const std::string& table, std::uint16_t port, std::vector<std::string>& inodes) {
  for (const std::string& line : split(table, "\n")) {
    const auto listener = parse_tcp_listener_line(line);
    if (!listener || listener->port != port || !is_loopback_or_wildcard(listener->address)) continue;
    // Inode 0 belongs to no open descriptor, so searching for its owner would be pointless.
    if (listener->inode != "0") inodes.push_back(listener->inode);
  }
}

// Under /proc, folders named only with digits are processes; others, such as "net" or "sys", are
// not.
bool is_process_folder(const fs::directory_entry& entry) {
  const std::string name = entry.path().filename().string();
  return !name.empty() && std::ranges::all_of(name, [](char c) { return c >= '0' && c <= '9'; });
}

// The first process (in /proc order) holding a socket with the inode.
std::optional<fs::path> owner_of_socket(const fs::path& proc, const std::string& inode) {
  // The fd links of a socket read like "socket:[12345]", so comparing the link text is enough and
  // nothing has to be opened.
  const std::string wanted = "socket:[" + inode + "]";
  std::error_code ec;
  for (fs::directory_iterator it(proc, ec), end; !ec && it != end; it.increment(ec)) {
    if (!is_process_folder(*it)) continue;
    std::error_code fd_ec;
    // Another user's fd folder usually cannot be listed. That sets fd_ec and ends only this inner
    // loop; the separate code lets the search go on with the next process.
    for (fs::directory_iterator fd(it->path() / "fd", fd_ec), fd_end; !fd_ec && fd != fd_end; fd.increment(fd_ec)) {
      std::error_code link_ec;
      // A descriptor may close between listing and reading; its link then fails and is skipped.
      if (fs::read_symlink(fd->path(), link_ec).string() == wanted && !link_ec) return it->path();
    }
  }
  return std::nullopt;
}

struct Adapter {
  std::string name;
  unsigned long index;
};

class LinuxNetworkInventory final : public NetworkInventory {
 public:
  explicit LinuxNetworkInventory(LinuxInventoryRoots roots) : roots_(std::move(roots)) {}

  std::optional<std::string> listening_process_name(std::uint16_t port) override {
    std::vector<std::string> inodes;
    // Both tables are gathered before any lookup, with the inodes from tcp first, so an IPv4
    // listener's owner is preferred over an IPv6 one's.
    for (const char* table : {"tcp", "tcp6"})
      if (auto text = read_small_file(roots_.proc / "net" / table)) collect_listening_inodes(*text, port, inodes);
    for (const std::string& inode : inodes) {
      const auto owner = owner_of_socket(roots_.proc, inode);
      // The process may be hidden from this user or have exited since, so the next inode gets its
      // chance.
      if (!owner) continue;
      const auto comm = read_small_file(*owner / "comm");
      if (!comm) continue;
      std::string name(trim_ascii(*comm));
      if (!name.empty()) return name;
    }
    return std::nullopt;
  }

  ListenerOwner listener_owner(std::string_view host, std::uint16_t port) override {
    std::vector<std::string> tables;
    for (const char* table : {"tcp", "tcp6"})
      if (auto text = read_small_file(roots_.proc / "net" / table)) tables.push_back(std::move(*text));
    return read_listener_owner(tables, connection_addresses(host), port, ::geteuid());
  }

  // An adapter that is switched off carries no traffic, and the kernel keeps switched-off stub
  // devices of its own (tunl0, gretap0) whose names would otherwise pass for a VPN.
  std::vector<std::string> vpn_adapter_names() override {
    std::vector<Adapter> adapters;
    std::error_code ec;
    for (fs::directory_iterator it(roots_.sys_class_net, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (!is_up(it->path()) || !(names_vpn_adapter(name) || is_tunnel_device(it->path()))) continue;
      const auto index = read_small_file(it->path() / "ifindex");
      // An unreadable index becomes the largest value and sorts last; adapters with equal indexes
      // are ordered by name, which keeps the result stable between calls.
      adapters.push_back({name, index ? parse_number(*index, 10).value_or(~0UL) : ~0UL});
    }
    std::ranges::sort(adapters, [](const Adapter& a, const Adapter& b) {
      return a.index != b.index ? a.index < b.index : a.name < b.name;
    });
    std::vector<std::string> names;
    for (auto& adapter : adapters) names.push_back(std::move(adapter.name));
    return names;
  }

 private:
  // Missing or unparsable flags count as down. Flags of 0x1003 have the lowest bit set, so that
  // adapter is up, while 0x1002 is down.
  static bool is_up(const fs::path& adapter) {
    const auto flags = read_small_file(adapter / "flags");
    const auto value = flags ? parse_number(*flags, 16) : std::nullopt;
    return value && (*value & kInterfaceUpFlag);
  }

  // VPN programs often name their adapter freely (wg0, nordlynx, Meta); what they cannot choose
  // is its kind. Only TUN/TAP devices carry tun_flags, and a WireGuard link says so in uevent.
  static bool is_tunnel_device(const fs::path& adapter) {
    std::error_code ec;
    if (fs::exists(adapter / "tun_flags", ec)) return true;
    const auto uevent = read_small_file(adapter / "uevent");
    if (!uevent) return false;
    return std::ranges::any_of(split(*uevent, "\n"),
                               [](std::string_view line) { return trim_ascii(line) == "DEVTYPE=wireguard"; });
  }

  LinuxInventoryRoots roots_;
};

}  // namespace

std::unique_ptr<NetworkInventory> make_linux_network_inventory(LinuxInventoryRoots roots) {
  return std::make_unique<LinuxNetworkInventory>(std::move(roots));
}

NetworkInventory& system_network_inventory() {
  static const auto inventory = make_linux_network_inventory();
  return *inventory;
}

}  // namespace quillon::platform
