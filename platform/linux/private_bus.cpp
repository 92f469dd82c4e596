#include "platform/linux/private_bus.h"

#include "platform/linux/gobject_ptr.h"

namespace quillon::platform {
namespace {

std::string message_of(GError* raw) {
  const GErrorPtr error(raw);
  return error && error->message ? error->message : "unknown error";
}

}  // namespace

void BusClose::operator()(GDBusConnection* connection) const {
  if (!connection) return;
  g_dbus_connection_close_sync(connection, nullptr, nullptr);
  g_object_unref(connection);
}

Result<std::string> bus_address(GBusType type) {
  GError* error = nullptr;
  const GCharPtr address(g_dbus_address_get_for_bus_sync(type, nullptr, &error));
  if (!address) return fail(message_of(error));
  return std::string(address.get());
}

Result<PrivateBus> connect_private_bus(const std::string& address) {
  GError* error = nullptr;
  const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                       G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  GDBusConnection* connection =
      g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, &error);
  if (!connection) return fail(message_of(error));
  return PrivateBus(connection);
}

}  // namespace quillon::platform
