/*
 * Holds both ends of command forwarding over the session bus. In the running program, an incoming
 * Invoke is held while the bus is asked for the sender's user; only then does the command go to
 * the sink, and its outcome returns as a pair of strings. In a second process,
 * forward_to_running_program finds the name's owner, checks its user the same way, sends the
 * command and turns the pair back into an outcome. The interface name, object path and string pair
 * must agree on both ends.
 */
#include "desktop/gtk/command_bus.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "desktop/desktop_shell.h"
#include "desktop/gtk/caller_check.h"
#include "platform/linux/gobject_ptr.h"
#include "desktop/gtk/main_thread.h"
#include "desktop/gtk/selftest_log.h"

namespace quillon::desktop {
namespace gtk {
namespace {

// Must equal the name in the XML below: the export looks the interface up by it, and the
// forwarding side addresses its call to it.
constexpr char kInterface[] = "io.quillon.Shield.Commands";
constexpr char kIntrospection[] =
    "<node>"
    "  <interface name='io.quillon.Shield.Commands'>"
    "    <method name='Invoke'>"
    "      <arg type='s' name='command' direction='in'/>"
    "      <arg type='s' name='args' direction='in'/>"
    "      <arg type='s' name='outcome' direction='out'/>"
    "      <arg type='s' name='payload' direction='out'/>"
    "    </method>"
    "  </interface>"
    "</node>";
// Forwarded commands may wait on the network (the check-up, the shield's start).
constexpr int kInvokeTimeoutMs = 5 * 60 * 1000;

void answer(GDBusMethodInvocation* invocation, const CommandOutcome& outcome) {
  // The kind's name, then the value as JSON or the sentence.
  const std::string payload = outcome.kind == CommandOutcome::Kind::ok ? to_compact_json(outcome.value) : outcome.text;
  // Returning a value uses up the reference GDBus handed to on_method_call, so an invocation may
  // be answered only once. Code that touches it afterwards needs a reference of its own.
  g_dbus_method_invocation_return_value(
      invocation, g_variant_new("(ss)", std::string(outcome_kind_name(outcome.kind)).c_str(), payload.c_str()));
}

// Runs the call once the caller is known to be this user.
void run_invoke(GDBusMethodInvocation* invocation, const CommandSink& sink) {
  const char* command = nullptr;
  const char* args_text = nullptr;
  // The & form borrows the strings from the invocation's parameters; they stay valid only while
  // the invocation does.
  g_variant_get(g_dbus_method_invocation_get_parameters(invocation), "(&s&s)", &command, &args_text);
  Json args = parse_json_or_discarded(args_text);
  if (args.is_discarded()) {
    // Bad args are answered as a rejected outcome, not a D-Bus error, so the forwarding side gets
    // them like any other outcome of a command.
    return answer(invocation, {CommandOutcome::Kind::rejected, nullptr,
                               "invalid args for command `" + std::string(command) + "`: not valid JSON"});
  }
  selftest_note({{"event", "invoke_forwarded"}, {"command", command}});
  // on_caller_user drops its reference as soon as this function returns, while the outcome may
  // come much later and on another thread; this one lasts until the answer is sent.
  g_object_ref(invocation);
  sink(command, args, [invocation](CommandOutcome outcome) {
    run_on_main_thread([invocation, outcome = std::move(outcome)] {
      answer(invocation, outcome);
      g_object_unref(invocation);
    });
  });
}

// Carries one call across the asynchronous question to the bus. It owns a reference to the
// invocation and borrows the sink.
struct CallerCheck {
  GDBusMethodInvocation* invocation;
  const CommandSink* sink;
};

void on_caller_user(GObject* bus, GAsyncResult* result, gpointer data) {
  std::unique_ptr<CallerCheck> check(static_cast<CallerCheck*>(data));
  GError* raw = nullptr;
  platform::GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &raw));
  platform::GErrorPtr error(raw);
  // Stays empty when the bus gave an error, and an empty user is denied, so a failed lookup never
  // runs the command.
  std::optional<std::uint32_t> caller;
  if (reply) {
    guint32 uid = 0;
    g_variant_get(reply.get(), "(u)", &uid);
    caller = uid;
  }
  if (!is_own_user(caller, ::getuid())) {
    g_dbus_method_invocation_return_dbus_error(check->invocation, "org.freedesktop.DBus.Error.AccessDenied",
                                               "quillon answers only its own user");
  } else {
    run_invoke(check->invocation, *check->sink);
  }
  g_object_unref(check->invocation);
}

void on_method_call(GDBusConnection* bus, const char* sender, const char*, const char*, const char* method, GVariant*,
                    GDBusMethodInvocation* invocation, gpointer data) {
  if (!is_invoke_call(method, sender ? std::optional<std::string_view>(sender) : std::nullopt)) {
    return g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                                      "unknown method");
  }
  // The extra reference is released in on_caller_user, after the answer or the hand-over to
  // run_invoke.
  auto* check =
      new CallerCheck{G_DBUS_METHOD_INVOCATION(g_object_ref(invocation)), static_cast<const CommandSink*>(data)};
  // The user id comes from the bus, not from the caller's message. The question is asynchronous,
  // so the event loop goes on meanwhile, and a reply of another type than (u) arrives as an error.
  g_dbus_connection_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "GetConnectionUnixUser", g_variant_new("(s)", sender), G_VARIANT_TYPE("(u)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_caller_user, check);
}

// The session bus address without starting one: the environment's, else the user bus socket.
std::string session_bus_address() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return {};
  const std::filesystem::path socket = std::filesystem::path(runtime) / "bus";
  struct stat info {};
  // With XDG_RUNTIME_DIR at /run/user/1000 this tests /run/user/1000/bus and gives
  // unix:path=/run/user/1000/bus; without a socket there the result is empty, which means no bus.
  if (::stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return {};
  platform::GCharPtr escaped(g_dbus_address_escape_value(socket.c_str()));
  return std::string("unix:path=") + escaped.get();
}

Result<platform::GVariantPtr> call_bus(GDBusConnection* bus, const char* destination, const char* path,
                                       const char* interface, const char* method, GVariant* parameters,
                                       const char* reply_type, int timeout_ms) {
  GError* raw = nullptr;
  // The call takes over the floating parameters. A reply of another type counts as an error, so
  // callers can unpack without testing it, and the flag keeps the bus from starting a program just
  // to answer.
  platform::GVariantPtr reply(g_dbus_connection_call_sync(bus, destination, path, interface, method, parameters,
                                                          G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                          timeout_ms, nullptr, &raw));
  platform::GErrorPtr error(raw);
  if (!reply) return fail(error ? error->message : "no answer");
  return reply;
}

}  // namespace

std::string command_object_path(std::string_view application_id) {
  std::string path = "/" + std::string(application_id);
  for (char& c : path)
    if (c == '.') c = '/';
  return path + "/Commands";
}

guint export_command_object(GDBusConnection* bus, std::string_view application_id, const CommandSink* sink) {
  // Parsed once and kept for the life of the process, since the interface description looked up
  // below belongs to it.
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable{on_method_call, nullptr, nullptr, {}};
  GDBusInterfaceInfo* info = g_dbus_node_info_lookup_interface(node, kInterface);
  return g_dbus_connection_register_object(bus, command_object_path(application_id).c_str(), info, &vtable,
                                           const_cast<CommandSink*>(sink), nullptr, nullptr);
}

}  // namespace gtk

// Gives nothing when there is no program to forward to: no bus address, no connection or no owner
// of the name. Once an owner is found, trouble is an error instead, so the caller can tell an
// absent program from one that could not be asked.
std::optional<Result<CommandOutcome>> forward_to_running_program(std::string_view application_id,
                                                                 std::string_view command, const Json& args) {
  using namespace gtk;
  const std::string address = session_bus_address();
  if (address.empty()) return std::nullopt;
  platform::GObjectPtr<GDBusConnection> bus(g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr));
  if (!bus) return std::nullopt;

  const std::string name(application_id);
  auto owner = call_bus(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                        "GetNameOwner", g_variant_new("(s)", name.c_str()), "(s)", -1);
  if (!owner) return std::nullopt;  // no program of ours runs on this bus
  const char* unique_name = nullptr;
  g_variant_get(owner->get(), "(&s)", &unique_name);
  // The user check and the call below both use this unique name, not the well-known one. Should
  // the name change hands in between, the command still goes only to the connection that was
  // checked.
  const std::string program(unique_name);

  auto user = call_bus(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                       "GetConnectionUnixUser", g_variant_new("(s)", program.c_str()), "(u)", -1);
  if (!user) return fail(user.error());
  guint32 uid = 0;
  g_variant_get(user->get(), "(u)", &uid);
  if (!is_own_user(uid, ::getuid())) return fail("the program holding " + name + " belongs to another user");

  const std::string path = command_object_path(application_id);
  const std::string command_text(command);
  auto reply =
      call_bus(bus.get(), program.c_str(), path.c_str(), kInterface, "Invoke",
               g_variant_new("(ss)", command_text.c_str(), to_compact_json(args).c_str()), "(ss)", kInvokeTimeoutMs);
  if (!reply) return fail(reply.error());
  const char* kind_name = nullptr;
  const char* payload = nullptr;
  g_variant_get(reply->get(), "(&s&s)", &kind_name, &payload);
  const auto kind = outcome_kind_named(kind_name);
  // A kind name this program does not know leaves the optional empty, which also differs from ok;
  // the outcome then becomes failed, with the payload as its sentence.
  if (kind != CommandOutcome::Kind::ok)
    return CommandOutcome{kind.value_or(CommandOutcome::Kind::failed), nullptr, payload};
  Json value = parse_json_or_discarded(payload);
  if (value.is_discarded()) return fail("the answer is not valid JSON");
  return CommandOutcome{CommandOutcome::Kind::ok, std::move(value), {}};
}

}  // namespace quillon::desktop
