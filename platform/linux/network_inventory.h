#pragma once
// The Linux network inventory reads the kernel's views under /proc and /sys. Their roots can be
// moved so the reading can be tried on a prepared folder.

#include <filesystem>
#include <memory>

#include "platform/network_inventory.h"

namespace quillon::platform {

struct LinuxInventoryRoots {
  std::filesystem::path proc = "/proc";
  std::filesystem::path sys_class_net = "/sys/class/net";
};

std::unique_ptr<NetworkInventory> make_linux_network_inventory(LinuxInventoryRoots roots = {});

}  // namespace quillon::platform
