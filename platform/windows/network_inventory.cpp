#include "platform/network_inventory.h"

// winsock2 before windows.h; iphlpapi after both.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <vector>

#include "platform/listener_address.h"
#include "platform/windows/process_user.h"
#include "platform/windows/unicode.h"
#include "platform/windows/win_handle.h"

namespace quillon::platform {
namespace {

// A system table that the system copies into a buffer we size: grow until it fits.
template <class Fill>
std::vector<std::byte> read_table(Fill fill) {
  std::vector<std::byte> buffer(16 * 1024);
  for (int attempt = 0; attempt < 8; ++attempt) {
    ULONG size = static_cast<ULONG>(buffer.size());
    const DWORD status = fill(buffer.data(), &size);
    if (status == NO_ERROR) return buffer;
    // Too small is ERROR_INSUFFICIENT_BUFFER from GetExtendedTcpTable and ERROR_BUFFER_OVERFLOW
    // from GetAdaptersAddresses; other errors end the read.
    if (status != ERROR_INSUFFICIENT_BUFFER && status != ERROR_BUFFER_OVERFLOW) return {};
    // If 16,384 bytes were too few and the system asks for 20,000, the next try has 32,768. At
    // least doubling leaves room for a table that grows between calls.
    buffer.resize(std::max<size_t>(size, buffer.size() * 2));
  }
  return {};
}

// The port is in the low 16 bits in network order: 8080 (0x1F90) arrives as 0x901F and is swapped
// back.
std::uint16_t port_of(DWORD network_order_port) { return ntohs(static_cast<u_short>(network_order_port)); }

// The image name as the task list shows it, without ".exe" (in those two spellings only).
std::optional<std::string> image_name(DWORD process_id) {
  const UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return std::nullopt;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the size is set beforehand.
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ProcessID != process_id) continue;
    std::string name = narrow(entry.szExeFile);
    // "proxy.exe" becomes "proxy", while "Proxy.Exe" is kept whole.
    if (name.ends_with(".exe") || name.ends_with(".EXE")) name.resize(name.size() - 4);
    if (name.empty()) return std::nullopt;
    return name;
  }
  return std::nullopt;
}

AddressBytes bytes_of(const void* address, std::size_t size) {
  const auto* first = static_cast<const unsigned char*>(address);
  return AddressBytes(first, first + size);
}

// The owners of the listening sockets on the port whose local address `listens_on` accepts, IPv4
// table first, each in table order.
template <class Accepts>
std::vector<DWORD> listener_ids_where(std::uint16_t port, Accepts listens_on) {
  std::vector<DWORD> ids;
  const auto v4 = read_table([](void* data, ULONG* size) {
    return ::GetExtendedTcpTable(data, size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_LISTENER, 0);
  });
  if (!v4.empty()) {
    const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(v4.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
      const auto& row = table->table[i];
      if (port_of(row.dwLocalPort) == port && listens_on(bytes_of(&row.dwLocalAddr, 4))) ids.push_back(row.dwOwningPid);
    }
  }
  const auto v6 = read_table([](void* data, ULONG* size) {
    return ::GetExtendedTcpTable(data, size, FALSE, AF_INET6, TCP_TABLE_OWNER_PID_LISTENER, 0);
  });
  if (!v6.empty()) {
    const auto* table = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(v6.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
      const auto& row = table->table[i];
      if (port_of(row.dwLocalPort) == port && listens_on(bytes_of(row.ucLocalAddr, 16))) ids.push_back(row.dwOwningPid);
    }
  }
  return ids;
}

// 127.0.0.1, ::1, or the any address of either family.
bool is_loopback_or_any(const AddressBytes& address) {
  static const AddressBytes any_v4(4, 0), loopback_v4{127, 0, 0, 1}, any_v6(16, 0);
  static const AddressBytes loopback_v6 = [] {
    AddressBytes bytes(16, 0);
    bytes.back() = 1;
    return bytes;
  }();
  return address == any_v4 || address == loopback_v4 || address == any_v6 || address == loopback_v6;
}

// Process id 0 owns no socket on Windows; under Wine it marks a host (Linux) process, whose
// owner Windows cannot know.
ListenerOwner owner_of(DWORD process_id, const std::vector<BYTE>& me) {
  if (process_id == 0) return ListenerOwner::unknown;
  const std::vector<BYTE> user = process_user(process_id);
  if (user.empty() || me.empty()) return ListenerOwner::unknown;
  if (same_user(user, me) || ::IsWellKnownSid(user_sid(user), WinLocalSystemSid)) return ListenerOwner::this_user;
  return ListenerOwner::another_user;
}

class WindowsNetworkInventory final : public NetworkInventory {
 public:
  // Process id 0 owns no socket on Windows; under Wine it marks a listener of a host (Linux)
  // process, whose name Windows cannot know.
  std::optional<std::string> listening_process_name(std::uint16_t port) override {
    for (const DWORD id : listener_ids_where(port, is_loopback_or_any))
      if (id != 0)
        if (auto name = image_name(id)) return name;
    return std::nullopt;
  }

  ListenerOwner listener_owner(std::string_view host, std::uint16_t port) override {
    const std::vector<AddressBytes> wanted = connection_addresses(host);
    const std::vector<DWORD> ids = listener_ids_where(port, [&](const AddressBytes& listener) {
      return std::ranges::any_of(wanted,
                                 [&](const AddressBytes& address) { return listener_takes(listener, address); });
    });
    if (ids.empty()) return ListenerOwner::unknown;
    const std::vector<BYTE> me = own_user();
    bool unknown = false;
    for (const DWORD id : ids) {
      const ListenerOwner owner = owner_of(id, me);
      if (owner == ListenerOwner::another_user) return owner;
      unknown = unknown || owner == ListenerOwner::unknown;
    }
    return unknown ? ListenerOwner::unknown : ListenerOwner::this_user;
  }

  std::vector<std::string> vpn_adapter_names() override {
    constexpr ULONG kFlags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    const auto buffer = read_table([](void* data, ULONG* size) {
      return ::GetAdaptersAddresses(AF_UNSPEC, kFlags, nullptr, static_cast<IP_ADAPTER_ADDRESSES*>(data), size);
    });
    std::vector<std::string> names;
    if (buffer.empty()) return names;
    // The entries are linked by pointers into the buffer itself. Returning the vector from
    // read_table keeps its storage in place, so the links stay valid as long as `buffer` lives.
    for (auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter;
         adapter = adapter->Next) {
      if (adapter->OperStatus != IfOperStatusUp || !adapter->FriendlyName) continue;
      std::string name = narrow(adapter->FriendlyName);
      if (names_vpn_adapter(name)) names.push_back(std::move(name));
    }
    return names;
  }
};

}  // namespace

NetworkInventory& system_network_inventory() {
  static WindowsNetworkInventory inventory;
  return inventory;
}

}  // namespace quillon::platform
