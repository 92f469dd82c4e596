/*
 * Runs a throwaway message bus with a mocked timedated on it, and reads back what the mock was
 * asked to do. The bus must be built first, because it sets the address that the mock's --system
 * option picks up, and it must outlive the mock, which keeps a reference to it. Requests to the
 * bus go through call_on_bus, while the record of SetTimezone calls comes from the mock's log
 * file.
 */
#include "tests/support/testhost/private_system_bus.h"

#include <gio/gio.h>

#include <fstream>
#include <stdexcept>

namespace quillon::tests {
namespace {

constexpr const char* kTimedated = "org.freedesktop.timedate1";

}  // namespace

GVariant* call_on_bus(const std::string& address, const char* service, const char* object, const char* interface,
                      const char* method, GVariant* args) {
  GError* error = nullptr;
  // The message-bus flag makes GIO send the Hello that a bus daemon demands before it routes other
  // calls.
  const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                       G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  GDBusConnection* connection =
      g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, &error);
  if (!connection) {
    g_error_free(error);
    // No call will consume the floating args here, so they are sunk and released to avoid a leak.
    if (args) g_variant_unref(g_variant_ref_sink(args));
    return nullptr;
  }
  GVariant* reply = g_dbus_connection_call_sync(connection, service, object, interface, method, args, nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (!reply) g_error_free(error);
  g_dbus_connection_close_sync(connection, nullptr, nullptr);
  g_object_unref(connection);
  return reply;
}

bool bus_has_owner(const std::string& address, const std::string& name) {
  GVariant* reply = call_on_bus(address, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                "NameHasOwner", g_variant_new("(s)", name.c_str()));
  // A failed connection counts as no owner, so callers can poll while the daemon is still
  // starting.
  if (!reply) return false;
  // GVariant writes a gboolean, which is int-sized; a C++ bool would be too small.
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

PrivateSystemBus::PrivateSystemBus() {
  const auto socket = dir_.path() / "system_bus_socket";
  address_ = "unix:path=" + socket.string();
  // The stock session configuration lets any client own any name, which the mock needs to claim
  // timedated's.
  daemon_ = std::make_unique<HelperProcess>(
      std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address_},
      dir_.path() / "dbus-daemon.log");
  env_ = std::make_unique<ScopedEnv>("DBUS_SYSTEM_BUS_ADDRESS", address_);
  // The bus itself owns this name, so an owner means it accepts connections and answers.
  if (!wait_until([&] { return has_owner("org.freedesktop.DBus"); }))
    throw std::runtime_error("the private bus did not come up");
}

bool PrivateSystemBus::has_owner(const std::string& name) const { return bus_has_owner(address_, name); }

MockTimedated::MockTimedated(const PrivateSystemBus& bus, const std::string& zone) : bus_(bus) {
  const std::string parameters = "{\"Timezone\": \"" + zone + "\"}";
  mock_ = std::make_unique<HelperProcess>(
      std::vector<std::string>{"/usr/bin/python3", "-m", "dbusmock", "--system", "--template", "timedated", "-p",
                               parameters, "-l", (dir_.path() / "calls.log").string()},
      dir_.path() / "output.log");
  if (!wait_until([&] { return bus_.has_owner(kTimedated); }))
    throw std::runtime_error("the mocked timedated did not appear on the bus");
}

std::vector<std::string> MockTimedated::set_calls() const {
  std::vector<std::string> zones;
  std::ifstream log(dir_.path() / "calls.log");
  std::string line;
  while (std::getline(log, line)) {
    const auto at = line.find(" SetTimezone \"");
    if (at == std::string::npos) continue;
    // 14 is the length of the search text, up to and including the opening quote. In `9.5
    // SetTimezone "Asia/Tokyo" True`, at is 3, start is 17 and the closing quote is at 27, giving
    // the ten characters Asia/Tokyo.
    const auto start = at + 14;
    zones.push_back(line.substr(start, line.find('"', start) - start));
  }
  return zones;
}

std::vector<std::string> MockTimedated::set_call_interactive_flags() const {
  std::vector<std::string> flags;
  std::ifstream log(dir_.path() / "calls.log");
  std::string line;
  while (std::getline(log, line)) {
    if (line.find(" SetTimezone \"") == std::string::npos) continue;
    // The flag is the last word on the line.
    flags.push_back(line.substr(line.rfind(' ') + 1));
  }
  return flags;
}

void MockTimedated::fail_set_timezone(const std::string& message, const std::string& error_name) {
  // The text becomes Python source inside double quotes, so a quote or backslash in it would
  // change the code.
  const std::string code = "raise dbus.exceptions.DBusException(\"" + message + "\", name=\"" + error_name + "\")";
  GVariant* reply =
      call_on_bus(bus_.address(), kTimedated, "/org/freedesktop/timedate1", "org.freedesktop.DBus.Mock", "AddMethod",
                  g_variant_new("(sssss)", kTimedated, "SetTimezone", "sb", "", code.c_str()));
  if (!reply) throw std::runtime_error("cannot replace SetTimezone on the mock");
  g_variant_unref(reply);
}

}  // namespace quillon::tests
