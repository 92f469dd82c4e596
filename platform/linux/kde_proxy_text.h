#pragma once
// KDE's proxy setting (kioslaverc, group [Proxy Settings]) spoken as the three system proxy values.
//   ProxyEnable   <-> ProxyType: 0 none, 1 manual, 2 proxy auto-config (the same value as GNOME's
//                     automatic mode), 3 automatic discovery, 4 from the environment
//   ProxyServer   <-> httpProxy, httpsProxy and socksProxy, their stored text unchanged:
//                     "http=VALUE;https=VALUE;socks=VALUE", "-" for a key that is absent, and a
//                     last part "type=-" when ProxyType itself is absent
//   ProxyOverride <-> NoProxyFor, its stored text unchanged; "-" when absent, ";" when empty
// Reading and then writing these texts gives back the group byte for byte. Written texts of other
// forms are translated: "host:port" sets all three proxies to it (http:// and socks:// addresses),
// and a ";"-separated bypass list becomes KDE's comma-separated one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/system_proxy_settings.h"

namespace quillon::platform {

inline constexpr std::string_view kKdeProxyGroup = "Proxy Settings";

// One key of a group and its new stored text; none removes the key.
struct IniUpdate {
  std::string key;
  std::optional<std::string> value;
  bool operator==(const IniUpdate&) const = default;
};

// The stored text of `key` in the first [group] of an INI text (spaces around it trimmed).
std::optional<std::string> ini_value(std::string_view text, std::string_view group, std::string_view key);

// The INI text with the group's keys changed where they stand, new keys added at the group's end
// (the group at the text's end when missing), removed keys' lines dropped, and a group left with
// no lines at all dropped. Every other line stays as it was.
std::string ini_with_updates(std::string_view text, std::string_view group, const std::vector<IniUpdate>& updates);

// The system proxy values of a kioslaverc text.
SavedSystemProxy kde_proxy_values(std::string_view kioslaverc);

// The key updates that store the values; fails on an on/off value KDE has no type for or an
// address text that is neither "host:port" nor per-protocol.
Result<std::vector<IniUpdate>> kde_proxy_updates(std::uint32_t enable, std::string_view server,
                                                 std::string_view override_list);

}  // namespace quillon::platform
