#pragma once
// In-memory stand-ins for the system proxy setting and the network inventory.

#include <map>
#include <stdexcept>

#include "platform/network_inventory.h"
#include "platform/system_proxy_settings.h"

namespace quillon::tests {

class FakeSystemProxy final : public platform::SystemProxySettings {
 public:
  std::optional<platform::SavedSystemProxy> value;  // none: the setting cannot be read
  bool throws = false;                              // makes a detection worker fail

  std::optional<platform::SavedSystemProxy> read() override {
    if (throws) throw std::runtime_error("settings backend gone");
    return value;
  }
  // Reports failure through the Status and leaves value alone, so a stray write cannot change
  // later reads.
  Status write(std::uint32_t, std::string_view, std::string_view) override { return fail("detection never writes"); }
};

class FakeInventory final : public platform::NetworkInventory {
 public:
  std::map<std::uint16_t, std::string> listeners;
  std::vector<std::string> adapters;
  std::map<std::uint16_t, platform::ListenerOwner> owners;  // a port not named is this user's
  std::vector<std::uint16_t> port_lookups;
  int adapter_lookups = 0;

  std::optional<std::string> listening_process_name(std::uint16_t port) override {
    port_lookups.push_back(port);
    const auto it = listeners.find(port);
    if (it == listeners.end()) return std::nullopt;
    return it->second;
  }
  platform::ListenerOwner listener_owner(std::string_view /*host*/, std::uint16_t port) override {
    const auto it = owners.find(port);
    return it == owners.end() ? platform::ListenerOwner::this_user : it->second;
  }
  std::vector<std::string> vpn_adapter_names() override {
    ++adapter_lookups;
    return adapters;
  }
};

}  // namespace quillon::tests
