#pragma once
// Which listening sockets take a connection made to an address (4 or 16 bytes, network order).

#include <string_view>
#include <vector>

namespace quillon::platform {

using AddressBytes = std::vector<unsigned char>;

// The addresses a connection to `host` may go to: the address itself (brackets allowed around an
// IPv6 one), both loopbacks for "localhost", none for any other name.
std::vector<AddressBytes> connection_addresses(std::string_view host);

// Whether a listener on `listener` takes connections made to `wanted`: the same address, the
// wildcard of its family, or, for an IPv4 address, the IPv6 wildcard (a dual-stack socket) or the
// address's IPv4-mapped form.
bool listener_takes(const AddressBytes& listener, const AddressBytes& wanted);

}  // namespace quillon::platform
