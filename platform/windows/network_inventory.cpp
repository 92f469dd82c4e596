/*
 * Finds which process listens on a port and which active adapters have VPN names, from tables the
 * system copies out. Both queries use one buffer-growing reader, which returns an empty buffer on
 * failure, so a failed read looks the same as finding nothing. For a port, the listener tables
 * give process ids, and a process snapshot turns the first usable id into a name. No result is
 * cached, so each call asks the system again.
 */
#include "platform/network_inventory.h"

// winsock2 before windows.h; iphlpapi after both.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <vector>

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

bool is_loopback_or_any_v4(DWORD network_order_address) {
  const DWORD address = ntohl(network_order_address);
  return address == INADDR_LOOPBACK || address == INADDR_ANY;
}

bool is_loopback_or_any_v6(const UCHAR (&address)[16]) {
  static constexpr UCHAR any[16] = {};
  static constexpr UCHAR loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return std::equal(address, address + 16, any) || std::equal(address, address + 16, loopback);
}

// The owners of the listening sockets on the port, IPv4 table first, each in table order.
std::vector<DWORD> listener_ids(std::uint16_t port) {
  std::vector<DWORD> ids;
  const auto v4 = read_table([](void* data, ULONG* size) {
    return ::GetExtendedTcpTable(data, size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_LISTENER, 0);
  });
  if (!v4.empty()) {
    const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(v4.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
      const auto& row = table->table[i];
      if (port_of(row.dwLocalPort) == port && is_loopback_or_any_v4(row.dwLocalAddr)) ids.push_back(row.dwOwningPid);
    }
  }
  const auto v6 = read_table([](void* data, ULONG* size) {
    return ::GetExtendedTcpTable(data, size, FALSE, AF_INET6, TCP_TABLE_OWNER_PID_LISTENER, 0);
  });
  if (!v6.empty()) {
    const auto* table = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(v6.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
      const auto& row = table->table[i];
      if (port_of(row.dwLocalPort) == port && is_loopback_or_any_v6(row.ucLocalAddr)) ids.push_back(row.dwOwningPid);
    }
  }
  return ids;
}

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

class WindowsNetworkInventory final : public NetworkInventory {
 public:
  // Process id 0 owns no socket on Windows; under Wine it marks a listener of a host (Linux)
  // process, whose name Windows cannot know.
  std::optional<std::string> listening_process_name(std::uint16_t port) override {
    // An id without a name, such as that of a process that has just ended, is skipped and the next
    // listener is tried.
    for (const DWORD id : listener_ids(port))
      if (id != 0)
        if (auto name = image_name(id)) return name;
    return std::nullopt;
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
