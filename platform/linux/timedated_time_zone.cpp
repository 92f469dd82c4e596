/*
 * Reads and sets the system time zone through timedated and words its refusals for the user. The
 * two directions treat failure differently: reading turns any failure into none, while a refused
 * change carries the D-Bus error name and text to time_zone_refusal_sentence, which picks the
 * sentence by that name. Reading uses the short default timeout; setting allows for a person
 * answering a prompt.
 */
#include "platform/linux/timedated_time_zone.h"

#include <gio/gio.h>

#include <memory>

#include "base/text.h"
#include "platform/linux/gobject_ptr.h"
#include "platform/linux/private_bus.h"

namespace quillon::platform {
namespace {

constexpr const char* kService = "org.freedesktop.timedate1";
constexpr const char* kObject = "/org/freedesktop/timedate1";
constexpr const char* kInterface = "org.freedesktop.timedate1";
constexpr int kCallTimeoutMs = 10000;
// Long enough for the user to read the desktop's password prompt and answer it.
constexpr int kInteractiveCallTimeoutMs = 180000;

struct CallError {
  std::string name;  // the D-Bus error name, empty for a local failure
  std::string message;
};

// Takes ownership of raw. The remote name is fetched before stripping, which cuts it out of the
// message in place: "GDBus.Error:org.freedesktop.DBus.Error.AccessDenied: no" leaves the message
// "no".
CallError error_of(GError* raw) {
  const GErrorPtr error(raw);
  if (!error) return {"", "unknown error"};
  std::string name;
  if (g_dbus_error_is_remote_error(error.get())) {
    const GCharPtr remote(g_dbus_error_get_remote_error(error.get()));
    if (remote) name = remote.get();
    g_dbus_error_strip_remote_error(error.get());
  } else if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
    // A timeout on our side is given the bus's own no-answer name, so both end in the same
    // sentence.
    name = "org.freedesktop.DBus.Error.NoReply";
  }
  return {std::move(name), error->message};
}

Result<PrivateBus> connect_system_bus() {
  auto address = bus_address(G_BUS_TYPE_SYSTEM);
  if (!address) return fail(address.error());
  return connect_private_bus(*address);
}

// GIO turns a reply of another shape than reply_type into an error, so callers can unpack without
// checking the outer type. The interface is a parameter because properties are read on the same
// object through a different one.
std::expected<GVariantPtr, CallError> call(GDBusConnection* connection, const char* interface, const char* method,
                                           GVariant* args, const GVariantType* reply_type,
                                           GDBusCallFlags flags = G_DBUS_CALL_FLAGS_NONE,
                                           int timeout_ms = kCallTimeoutMs) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(connection, kService, kObject, interface, method, args, reply_type,
                                                flags, timeout_ms, nullptr, &error);
  if (!reply) return std::unexpected(error_of(error));
  return GVariantPtr(reply);
}

}  // namespace

// Names must match exactly. The Cancelled error with the text x gives its sentence followed by
// (x), and with no text the brackets are left out; an unlisted name gives the opening words and
// the service's text alone.
std::string time_zone_refusal_sentence(std::string_view error_name, std::string_view service_text) {
  struct Known {
    std::string_view name;
    std::string_view sentence;
  };
  static constexpr Known kKnown[] = {
      {"org.freedesktop.DBus.Error.AccessDenied", "系统没有授权更改时区（密码未通过或未输入），时区未改动"},
      {"org.freedesktop.PolicyKit1.Error.NotAuthorized", "系统没有授权更改时区（密码未通过或未输入），时区未改动"},
      {"org.freedesktop.PolicyKit1.Error.Cancelled", "授权已取消，时区未改动"},
      {"org.freedesktop.DBus.Error.InteractiveAuthorizationRequired",
       "更改时区需要管理员密码，但桌面没有可以询问密码的授权程序（polkit agent），时区未改动"},
      {"org.freedesktop.DBus.Error.NoReply", "等待授权超时，时区未改动"},
  };
  std::string text = "切换系统时区失败: ";
  for (const auto& known : kKnown) {
    if (known.name != error_name) continue;
    text += known.sentence;
    if (!service_text.empty()) text += " (" + std::string(service_text) + ")";
    return text;
  }
  return text + std::string(service_text);
}

std::optional<std::string> TimedatedTimeZone::read() {
  auto connection = connect_system_bus();
  if (!connection) return std::nullopt;
  auto reply = call(connection->get(), "org.freedesktop.DBus.Properties", "Get",
                    g_variant_new("(ss)", kInterface, "Timezone"), G_VARIANT_TYPE("(v)"));
  if (!reply) return std::nullopt;
  // The reply is a tuple holding a variant holding the value, hence two unwrapping steps, each
  // returning a reference of its own to release.
  GVariantPtr boxed(g_variant_get_child_value(reply->get(), 0));
  GVariantPtr value(g_variant_get_variant(boxed.get()));
  // The reply type only promised some variant, and g_variant_get_string may be called on string
  // types only.
  if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING)) return std::nullopt;
  std::string zone = trim(g_variant_get_string(value.get(), nullptr));
  if (zone.empty()) return std::nullopt;
  return zone;
}

Status TimedatedTimeZone::set(std::string_view zone) {
  // D-Bus strings must be UTF-8, so other bytes are turned away before a connection is opened.
  if (!is_valid_utf8(zone)) return fail("切换系统时区失败: the zone name is not valid UTF-8");
  auto connection = connect_system_bus();
  if (!connection) return fail("调用 timedated 失败: " + connection.error());
  // A string_view need not end in a null byte, which the s format relies on.
  const std::string name(zone);
  // The user may be asked for a password by the desktop's polkit agent.
  auto reply = call(connection->get(), kInterface, "SetTimezone", g_variant_new("(sb)", name.c_str(), TRUE),
                    G_VARIANT_TYPE_UNIT, G_DBUS_CALL_FLAGS_ALLOW_INTERACTIVE_AUTHORIZATION, kInteractiveCallTimeoutMs);
  if (!reply) return fail(time_zone_refusal_sentence(reply.error().name, reply.error().message));
  return {};
}

TimedatedTimeZone& system_time_zone() {
  static TimedatedTimeZone instance;
  return instance;
}

}  // namespace quillon::platform
