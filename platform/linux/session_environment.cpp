/*
 * Keeps name=value pairs in two places: a file in the user's environment.d folder, which outlasts
 * the session, and, where a session bus is reachable, the systemd user manager and the bus's
 * activation environment. A change goes to the file first and to the bus second, so an error from
 * the bus leaves the file already changed. Reading goes the other way round, asking the manager
 * first and the file only when there is no bus or no manager. Nothing is cached between calls.
 */
#include "platform/session_environment.h"

#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

#include "base/text.h"
#include "platform/files.h"
#include "platform/linux/gobject_ptr.h"
#include "platform/linux/private_bus.h"

namespace quillon::platform {
namespace {
namespace fs = std::filesystem;

constexpr int kCallTimeoutMs = 5000;
// Files in environment.d are read in name order and a later one wins, so the 90- prefix places
// this one after lower numbers; only names ending in .conf are read.
constexpr std::string_view kLoginFileName = "90-quillon-proxy.conf";
// The first line of the login file when quillon also made its folder, so the folder goes with it.
constexpr std::string_view kMadeFolderLine = "# quillon: folder made for this file";
constexpr std::string_view kHeaderLine = "# quillon: proxy settings while the shield runs; removed when it stops";

std::string error_text(GError* error) { return error && error->message ? error->message : "unknown error"; }

// A connection of its own to the session bus, or none outside a user session.
PrivateBus session_bus() {
  auto address = bus_address(G_BUS_TYPE_SESSION);
  // A failed connection counts as no bus at all: the caller gets null and goes on with the login
  // file instead of an error.
  if (!address) return nullptr;
  auto bus = connect_private_bus(*address);
  return bus ? std::move(*bus) : nullptr;
}

// One call; a missing service (no systemd user manager) reads as none.
Result<std::optional<GVariantPtr>> call(GDBusConnection* bus, const char* service, const char* object,
                                        const char* interface, const char* method, GVariant* args) {
  GError* raw = nullptr;
  // The call takes over the floating reference in args, so callers pass a fresh g_variant_new and
  // do not free it. NO_AUTO_START keeps the bus from launching a service just to answer, so an
  // absent one shows up as one of the two errors tested below.
  GVariant* reply = g_dbus_connection_call_sync(bus, service, object, interface, method, args, nullptr,
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &raw);
  const GErrorPtr error(raw);
  if (reply) return std::optional<GVariantPtr>(GVariantPtr(reply));
  if (g_error_matches(raw, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
      g_error_matches(raw, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER))
    return std::optional<GVariantPtr>();
  return fail(std::string(method) + ": " + error_text(raw));
}

constexpr const char* kSystemd = "org.freedesktop.systemd1";
constexpr const char* kSystemdObject = "/org/freedesktop/systemd1";
constexpr const char* kSystemdManager = "org.freedesktop.systemd1.Manager";

Result<std::optional<GVariantPtr>> systemd_call(GDBusConnection* bus, const char* method, std::string_view entry) {
  const std::string text(entry);
  // The ^as format needs a null-terminated array and copies the strings, so text only has to live
  // until g_variant_new returns.
  const char* entries[] = {text.c_str(), nullptr};
  return call(bus, kSystemd, kSystemdObject, kSystemdManager, method,
              g_variant_new("(^as)", const_cast<char**>(entries)));  // NOLINT(cppcoreguidelines-pro-type-const-cast)
}

Status update_activation(GDBusConnection* bus, std::string_view name, std::string_view value) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{ss}"));
  g_variant_builder_add(&builder, "{ss}", std::string(name).c_str(), std::string(value).c_str());
  // Passing the builder to g_variant_new also ends it, so it needs no clearing afterwards.
  auto done = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                   "UpdateActivationEnvironment", g_variant_new("(a{ss})", &builder));
  if (!done) return fail(done.error());
  return {};
}

// Only an absolute XDG_CONFIG_HOME counts: /home/a/cfg gives /home/a/cfg/environment.d, while cfg
// is ignored and $HOME/.config/environment.d is used.
fs::path login_folder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && *config == '/') return fs::path(config) / "environment.d";
  const char* home = std::getenv("HOME");
  return fs::path(home ? home : "/") / ".config" / "environment.d";
}

// made_folder is carried through each rewrite by its marker line, because on a second write the
// folder exists and could no longer be told from the user's own. The less<> comparator lets find
// take a string_view directly.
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
    // Only the first equals sign splits, so A=b=c gives the name A and the value b=c.
    const size_t equals = line.find('=');
    if (line.starts_with("#") || equals == std::string::npos) continue;
    file.values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return file;
}

Status write_login_file(const LoginFile& file) {
  const fs::path folder = login_folder();
  std::error_code ec;
  // With no names left the file itself goes. It must go before the folder is tested, which could
  // not be empty until then; a folder holding anyone else's file stays.
  if (file.values.empty()) {
    fs::remove(folder / kLoginFileName, ec);
    if (file.made_folder && fs::is_empty(folder, ec)) fs::remove(folder, ec);
    return {};
  }
  // This has to be asked before create_directories, after which the folder exists in either case.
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
    if (const PrivateBus bus = session_bus()) {
      auto reply = call(bus.get(), kSystemd, kSystemdObject, "org.freedesktop.DBus.Properties", "Get",
                        g_variant_new("(ss)", kSystemdManager, "Environment"));
      if (!reply) return fail(reply.error());
      // An answer from the manager is final, even when the name is not in it. Only an empty
      // optional, meaning no manager on the bus, falls through to the login file.
      if (*reply) return find_in_manager((*reply)->get(), name);
    }
    const LoginFile file = read_login_file();
    const auto found = file.values.find(name);
    if (found == file.values.end()) return std::optional<SessionValue>();
    return std::optional<SessionValue>(SessionValue{found->second});
  }

  // The whole file is read, changed and written back, so other names in it survive. For P and the
  // text x, the file and systemd get P=x, while the activation environment takes the name and the
  // bare x separately; kind is not stored.
  Status write(std::string_view name, const SessionValue& value) override {
    LoginFile file = read_login_file();
    file.values[std::string(name)] = value.text;
    if (auto written = write_login_file(file); !written) return written;
    return on_bus(name, std::string(name) + "=" + value.text, "SetEnvironment", value.text);
  }

  // The earlier value goes to the running session only. It is not written to the login file, where
  // it would override whatever the user sets elsewhere at later log-ins.
  Status put_back(std::string_view name, const SessionValue& earlier) override {
    if (auto dropped = drop_from_login_file(name); !dropped) return dropped;
    return on_bus(name, std::string(name) + "=" + earlier.text, "SetEnvironment", earlier.text);
  }

  // UnsetEnvironment takes bare names where SetEnvironment takes name=value pairs, so the name
  // itself is the entry.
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
    // A name that is not there is a success and leaves the disk untouched, so removing twice does
    // no harm.
    if (found == file.values.end()) return {};
    file.values.erase(found);
    return write_login_file(file);
  }

  static Result<std::optional<SessionValue>> find_in_manager(GVariant* reply, std::string_view name) {
    GVariant* boxed = nullptr;
    g_variant_get(reply, "(v)", &boxed);
    const GVariantPtr entries(boxed);
    // The equals sign belongs to the prefix so that a search for no does not stop at no_proxy=x.
    const std::string prefix = std::string(name) + "=";
    gsize count = 0;
    // Only the array is freed here; the strings in it belong to entries, which is declared earlier
    // and so is destroyed later.
    const std::unique_ptr<const gchar*, GFree> strings(g_variant_get_strv(entries.get(), &count));
    for (gsize i = 0; i < count; ++i) {
      const std::string_view entry(strings.get()[i]);
      if (entry.starts_with(prefix))
        return std::optional<SessionValue>(SessionValue{std::string(entry.substr(prefix.size()))});
    }
    return std::optional<SessionValue>();
  }

  // A missing systemd manager is not an error here, so the activation environment is still
  // updated; a real systemd failure returns before that step.
  static Status on_bus(std::string_view name, std::string_view systemd_entry, const char* systemd_method,
                       std::string_view activation_value) {
    const PrivateBus bus = session_bus();
    if (!bus) return {};  // no user session: the login file is all there is
    if (auto done = systemd_call(bus.get(), systemd_method, systemd_entry); !done) return fail(done.error());
    return update_activation(bus.get(), name, activation_value);
  }
};

}  // namespace

SessionEnvironment& user_session_environment() {
  static LinuxSessionEnvironment environment;
  return environment;
}

}  // namespace quillon::platform
