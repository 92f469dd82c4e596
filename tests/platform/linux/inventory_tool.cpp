// Prints what the Linux network inventory sees, for tests that run it inside a network namespace:
//   localvpn_inventory_tool adapters        one VPN adapter name per line
//   localvpn_inventory_tool listener PORT   the listening process's name, if any
#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/network_inventory.h"

int main(int argc, char** argv) {
  auto& inventory = quillon::platform::system_network_inventory();
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "adapters") {
    for (const auto& name : inventory.vpn_adapter_names()) std::cout << name << "\n";
    return 0;
  }
  if (what == "listener" && argc > 2) {
    if (auto name = inventory.listening_process_name(static_cast<std::uint16_t>(std::atoi(argv[2]))))
      std::cout << *name << "\n";
    return 0;
  }
  std::cerr << "usage: localvpn_inventory_tool adapters | listener PORT\n";
  return 2;
}
