#include "platform/session_environment.h"

#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

#include "base/text.h"
#include "platform/files.h"

namespace quillon::platform {
namespace {
namespace fs = std::filesystem;

constexpr int kCallTimeoutMs = 5000;
constexpr std::string_view kLoginFileName = "90-quillon-proxy.conf";
// The first line of the login file when quillon also made its folder, so the folder goes with it.
constexpr std::string_view kMadeFolderLine = "# quillon: folder made for this file";
constexpr std::string_view kHeaderLine = "# quillon: proxy settings while the shield runs; removed when it stops";

using Variant = std::unique_ptr<GVariant, decltype(&g_variant_unref)>;
using Error = std::unique_ptr<GError, decltype(&g_error_free)>;

std::string error_text(GError* error) { return error && error->message ? error->message : "unknown error"; }

// A connection of its own to the session bus (the shared one would end the program when the bus
// goes away), or none outside a user session.
struct Bus {
  GDBusConnection* connection = nullptr;
  Bus() {
    GError* raw = nullptr;
    const std::unique_ptr<gchar, decltype(&g_free)> address(
        g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw), &g_free);
    Error address_error(raw, &g_error_free);
    if (!address) return;
    raw = nullptr;
    const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                         G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    connection = g_dbus_connection_new_for_address_sync(address.get(), flags, nullptr, nullptr, &raw);
    Error connect_error(raw, &g_error_free);
  }
  ~Bus() {
    if (!connection) return;
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
  }
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;
};

// One call; a missing service (no systemd user manager) reads as none.
Result<std::optional<Variant>> call(GDBusConnection* bus, const char* service, const char* object,
                                    const char* interface, const char* method, GVariant* args) {
  GError* raw = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, service, object, interface, method, args, nullptr,
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &raw);
  Error error(raw, &g_error_free);
  if (reply) return std::optional<Variant>(Variant(reply, &g_variant_unref));
  if (g_error_matches(raw, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
      g_error_matches(raw, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER))
    return std::optional<Variant>();
  return fail(std::string(method) + ": " + error_text(raw));
}

constexpr const char* kSystemd = "org.freedesktop.systemd1";
constexpr const char* kSystemdObject = "/org/freedesktop/systemd1";
constexpr const char* kSystemdManager = "org.freedesktop.systemd1.Manager";

Result<std::optional<Variant>> systemd_call(GDBusConnection* bus, const char* method, std::string_view entry) {
  const std::string text(entry);
  const char* entries[] = {text.c_str(), nullptr};
  return call(bus, kSystemd, kSystemdObject, kSystemdManager, method,
              g_variant_new("(^as)", const_cast<char**>(entries)));  // NOLINT(cppcoreguidelines-pro-type-const-cast)
}

Status update_activation(GDBusConnection* bus, std::string_view name, std::string_view value) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{ss}"));
  g_variant_builder_add(&builder, "{ss}", std::string(name).c_str(), std::string(value).c_str());
  auto done = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                   "UpdateActivationEnvironment", g_variant_new("(a{ss})", &builder));
  if (!done) return fail(done.error());
  return {};
}

fs::path login_folder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && *config == '/') return fs::path(config) / "environment.d";
  const char* home = std::getenv("HOME");
  return fs::path(home ? home : "/") / ".config" / "environment.d";
}

struct LoginFile {
  bool made_folder = false;
  std::map<std::string, std::string, std::less<>> values;
};

LoginFile read_login_file() {
  LoginFile file;
  auto text = read_whole_file(login_folder() / kLoginFileName);
  if (!text) return file;
  for (const std::string& line : split(*text, "\n")) {
    if (line == kMadeFolderLine) file.made_folder = true;
    const size_t equals = line.find('=');
    if (line.starts_with("#") || equals == std::string::npos) continue;
    file.values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return file;
}

Status write_login_file(const LoginFile& file) {
  const fs::path folder = login_folder();
  std::error_code ec;
  if (file.values.empty()) {
    fs::remove(folder / kLoginFileName, ec);
    if (file.made_folder && fs::is_empty(folder, ec)) fs::remove(folder, ec);
    return {};
  }
  const bool made_folder = file.made_folder || !fs::exists(folder, ec);
  fs::create_directories(folder, ec);
  if (ec) return fail("创建 " + folder.string() + " 失败: " + ec.message());
  std::string text = made_folder ? std::string(kMadeFolderLine) + "\n" : "";
  text += std::string(kHeaderLine) + "\n";
  for (const auto& [name, value] : file.values) text.append(name).append("=").append(value).append("\n");
  if (auto written = write_file_atomically(folder / kLoginFileName, text); !written)
    return fail("写入 " + (folder / kLoginFileName).string() + " 失败: " + written.error());
  return {};
}

class LinuxSessionEnvironment final : public SessionEnvironment {
 public:
  // The systemd user manager's value; without one (no user session), the login file's.
  Result<std::optional<SessionValue>> read(std::string_view name) override {
    const Bus session;
    if (GDBusConnection* bus = session.connection) {
      auto reply = call(bus, kSystemd, kSystemdObject, "org.freedesktop.DBus.Properties", "Get",
                        g_variant_new("(ss)", kSystemdManager, "Environment"));
      if (!reply) return fail(reply.error());
      if (*reply) return find_in_manager((*reply)->get(), name);
    }
    const LoginFile file = read_login_file();
    const auto found = file.values.find(name);
    if (found == file.values.end()) return std::optional<SessionValue>();
    return std::optional<SessionValue>(SessionValue{found->second});
  }

  Status write(std::string_view name, const SessionValue& value) override {
    LoginFile file = read_login_file();
    file.values[std::string(name)] = value.text;
    if (auto written = write_login_file(file); !written) return written;
    return on_bus(name, std::string(name) + "=" + value.text, "SetEnvironment", value.text);
  }

  Status put_back(std::string_view name, const SessionValue& earlier) override {
    if (auto dropped = drop_from_login_file(name); !dropped) return dropped;
    return on_bus(name, std::string(name) + "=" + earlier.text, "SetEnvironment", earlier.text);
  }

  Status remove(std::string_view name) override {
    if (auto dropped = drop_from_login_file(name); !dropped) return dropped;
    // The activation environment cannot forget a name; empty is what programs take for unset.
    return on_bus(name, name, "UnsetEnvironment", "");
  }

  Status announce() override { return {}; }

 private:
  static Status drop_from_login_file(std::string_view name) {
    LoginFile file = read_login_file();
    const auto found = file.values.find(name);
    if (found == file.values.end()) return {};
    file.values.erase(found);
    return write_login_file(file);
  }

  static Result<std::optional<SessionValue>> find_in_manager(GVariant* reply, std::string_view name) {
    GVariant* boxed = nullptr;
    g_variant_get(reply, "(v)", &boxed);
    const Variant entries(boxed, &g_variant_unref);
    const std::string prefix = std::string(name) + "=";
    gsize count = 0;
    const std::unique_ptr<const gchar*, decltype(&g_free)> strings(g_variant_get_strv(entries.get(), &count), &g_free);
    for (gsize i = 0; i < count; ++i) {
      const std::string_view entry(strings.get()[i]);
      if (entry.starts_with(prefix))
        return std::optional<SessionValue>(SessionValue{std::string(entry.substr(prefix.size()))});
    }
    return std::optional<SessionValue>();
  }

  static Status on_bus(std::string_view name, std::string_view systemd_entry, const char* systemd_method,
                       std::string_view activation_value) {
    const Bus session;
    GDBusConnection* bus = session.connection;
    if (!bus) return {};  // no user session: the login file is all there is
    if (auto done = systemd_call(bus, systemd_method, systemd_entry); !done) return fail(done.error());
    return update_activation(bus, name, activation_value);
  }
};

}  // namespace

SessionEnvironment& user_session_environment() {
  static LinuxSessionEnvironment environment;
  return environment;
}

}  // namespace quillon::platform
