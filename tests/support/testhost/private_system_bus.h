#pragma once
// A private message bus standing in for the system bus (DBUS_SYSTEM_BUS_ADDRESS points at it for
// the owner's scope), and a mocked systemd-timedated on it (Debian's python3-dbusmock).

#include <glib.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/temp_env.h"
#include "tests/support/testhost/helper_process.h"

namespace quillon::tests {

// Calls a method on the bus at `address`; answers the reply (the caller unrefs it), or null when
// the call failed. Takes `args` (floating) in either case.
GVariant* call_on_bus(const std::string& address, const char* service, const char* object, const char* interface,
                      const char* method, GVariant* args);
// True when `name` has an owner on the bus at `address`.
bool bus_has_owner(const std::string& address, const std::string& name);

class PrivateSystemBus {
 public:
  // Throws when the bus does not come up within a few seconds.
  PrivateSystemBus();
  const std::string& address() const { return address_; }
  // True when `name` has an owner on this bus.
  bool has_owner(const std::string& name) const;

 private:
  TempDir dir_;
  std::string address_;
  std::unique_ptr<HelperProcess> daemon_;
  std::unique_ptr<ScopedEnv> env_;
};

class MockTimedated {
 public:
  // Starts the mock with `zone` as its Timezone; throws when it does not appear on the bus.
  MockTimedated(const PrivateSystemBus& bus, const std::string& zone);
  // The zone names passed to SetTimezone so far, in order.
  std::vector<std::string> set_calls() const;
  // The interactive-authorization argument of each SetTimezone call so far ("True"/"False").
  std::vector<std::string> set_call_interactive_flags() const;
  // From now on SetTimezone fails with the D-Bus error `error_name` and `message` (letters, digits,
  // dots and spaces only).
  void fail_set_timezone(const std::string& message,
                         const std::string& error_name = "org.freedesktop.DBus.Error.AccessDenied");

 private:
  const PrivateSystemBus& bus_;
  TempDir dir_;
  std::unique_ptr<HelperProcess> mock_;
};

}  // namespace quillon::tests
