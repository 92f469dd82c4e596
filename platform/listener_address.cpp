/*
 * Turns a host text into raw address bytes and decides whether a listener would receive
 * connections to them. The length of a byte vector, 4 or 16, tells its family; no name lookup is
 * made.
 */
#include "platform/listener_address.h"

#include <algorithm>
#include <string>

#include <asio/ip/address.hpp>

#include "base/text.h"

namespace quillon::platform {

std::vector<AddressBytes> connection_addresses(std::string_view host) {
  if (ascii_lower(host) == "localhost") return {{127, 0, 0, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}};
  // "[::1]" is parsed as "::1", while "[]" stays whole and fails to parse.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  asio::error_code ec;
  const asio::ip::address address = asio::ip::make_address(std::string(host), ec);
  if (ec) return {};
  if (address.is_v4()) {
    const auto bytes = address.to_v4().to_bytes();
    return {AddressBytes(bytes.begin(), bytes.end())};
  }
  const auto bytes = address.to_v6().to_bytes();
  return {AddressBytes(bytes.begin(), bytes.end())};
}

bool listener_takes(const AddressBytes& listener, const AddressBytes& wanted) {
  if (listener == wanted) return true;
  // all_of is true for an empty range, so an empty listener must be ruled out first.
  const bool wildcard =
      !listener.empty() && std::ranges::all_of(listener, [](unsigned char byte) { return byte == 0; });
  if (wildcard && (listener.size() == wanted.size() || wanted.size() == 4)) return true;
  static constexpr unsigned char kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return wanted.size() == 4 && listener.size() == 16 &&
         std::equal(kMappedPrefix, kMappedPrefix + 12, listener.begin()) &&
         std::equal(wanted.begin(), wanted.end(), listener.begin() + 12);
}

}  // namespace quillon::platform
