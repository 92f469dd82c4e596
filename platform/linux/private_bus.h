#pragma once
// A connection of the program's own to a message bus, closed when its owner goes. The shared
// connection would end the program when the bus goes away, and a short call should leave nothing open.

#include <gio/gio.h>

#include <memory>
#include <string>

#include "base/result.h"

namespace quillon::platform {

struct BusClose {
  void operator()(GDBusConnection* connection) const;
};
using PrivateBus = std::unique_ptr<GDBusConnection, BusClose>;

// The address GLib gives for the system or session bus.
Result<std::string> bus_address(GBusType type);

// An authenticated message-bus connection to the address.
Result<PrivateBus> connect_private_bus(const std::string& address);

}  // namespace quillon::platform
