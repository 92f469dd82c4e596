#include "platform/linux/proc_net_tcp.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <sstream>

#include "base/text.h"
#include "platform/listener_address.h"

namespace quillon::platform {
namespace {

constexpr std::string_view kListenState = "0A";

std::optional<unsigned long> parse_hex(std::string_view text) {
  text = trim_ascii(text);
  if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
  unsigned long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::optional<unsigned long> parse_decimal(std::string_view text) {
  unsigned long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// The kernel prints each 32-bit word of an address in the host's byte order; copying the words
// back in that order gives the address bytes in network order.
std::optional<std::vector<unsigned char>> decode_address(std::string_view hex) {
  // Eight digits are an IPv4 address and 32 an IPv6 one, which is handled as four words.
  if (hex.size() != 8 && hex.size() != 32) return std::nullopt;
  std::vector<unsigned char> bytes;
  for (size_t i = 0; i < hex.size(); i += 8) {
    const auto word = parse_hex(hex.substr(i, 8));
    if (!word) return std::nullopt;
    // Eight hex digits fit in 32 bits, so the cast loses nothing. On a little-endian host
    // "0100007F" is stored as 7F 00 00 01, which is 127.0.0.1.
    const auto word32 = static_cast<std::uint32_t>(*word);
    unsigned char raw[4];
    std::memcpy(raw, &word32, 4);
    bytes.insert(bytes.end(), raw, raw + 4);
  }
  return bytes;
}

}  // namespace

std::optional<TcpListenerLine> parse_tcp_listener_line(std::string_view line) {
  std::istringstream columns{std::string(line)};
  std::vector<std::string> cells;
  for (std::string cell; columns >> cell;) cells.push_back(cell);
  if (cells.size() < 10 || cells[3] != kListenState) return std::nullopt;
  const auto colon = cells[1].find(':');
  if (colon == std::string::npos) return std::nullopt;
  const auto port = parse_hex(std::string_view(cells[1]).substr(colon + 1));
  auto address = decode_address(std::string_view(cells[1]).substr(0, colon));
  if (!port || !address) return std::nullopt;
  return TcpListenerLine{std::move(*address), *port, cells[9], parse_decimal(cells[7])};
}

bool is_loopback_or_wildcard(const std::vector<unsigned char>& address) {
  static const std::vector<unsigned char> v4_loopback = {127, 0, 0, 1};
  static const std::vector<unsigned char> v4_any = {0, 0, 0, 0};
  std::vector<unsigned char> v6_loopback(16, 0);
  v6_loopback[15] = 1;
  const std::vector<unsigned char> v6_any(16, 0);
  return address == v4_loopback || address == v4_any || address == v6_loopback || address == v6_any;
}

ListenerOwner read_listener_owner(const std::vector<std::string>& tables,
                                  const std::vector<std::vector<unsigned char>>& wanted, std::uint16_t port,
                                  unsigned long own_uid) {
  bool found = false;
  bool unreadable = false;
  for (const std::string& table : tables) {
    for (const std::string& line : split(table, "\n")) {
      const auto listener = parse_tcp_listener_line(line);
      if (!listener || listener->port != port) continue;
      if (!std::ranges::any_of(wanted, [&](const auto& address) { return listener_takes(listener->address, address); }))
        continue;
      found = true;
      if (!listener->uid)
        unreadable = true;
      else if (*listener->uid != own_uid && *listener->uid != 0)
        return ListenerOwner::another_user;
    }
  }
  return found && !unreadable ? ListenerOwner::this_user : ListenerOwner::unknown;
}

}  // namespace quillon::platform
