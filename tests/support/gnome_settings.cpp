/*
 * Reads and writes the GNOME proxy settings of a keyfile through GSettings. Both directions build
 * a KeyfileSettings backend, open the main schema for mode and ignored hosts, then walk the three
 * protocol schemas in step with endpoints(). The macro has to come before gsettingsbackend.h,
 * which refuses to compile without it.
 */
#define G_SETTINGS_ENABLE_BACKEND
#include "tests/support/gnome_settings.h"

#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

#include <array>
#include <ostream>

namespace quillon::tests {
namespace {

// The caller owns the returned object and must unref it. The null path selects the path fixed in
// the schema, and the schema reference can go at once because the settings object keeps its own.
GSettings* open(GSettingsBackend* backend, const char* schema_id) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, schema_id, TRUE);
  GSettings* settings = g_settings_new_full(schema, backend, nullptr);
  g_settings_schema_unref(schema);
  return settings;
}

constexpr std::array<const char*, 3> kProtocolSchemas = {"org.gnome.system.proxy.http", "org.gnome.system.proxy.https",
                                                         "org.gnome.system.proxy.socks"};

// Same order as kProtocolSchemas, since callers pair the two by index. The pointers lead into the
// caller's hosts and are valid only as long as it lives.
std::array<platform::GnomeProxyEndpoint*, 3> endpoints(platform::GnomeProxyHosts& hosts) {
  return {&hosts.http, &hosts.https, &hosts.socks};
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const GnomeProxyState& s) {
  out << "mode=" << s.mode << " http=" << s.hosts.http.host << ":" << s.hosts.http.port
      << " https=" << s.hosts.https.host << ":" << s.hosts.https.port << " socks=" << s.hosts.socks.host << ":"
      << s.hosts.socks.port << " ignore=[";
  for (const auto& host : s.ignore_hosts) out << host << ",";
  return out << "]";
}

// With "/" as the root, every settings path lies inside this backend.
KeyfileSettings::KeyfileSettings(const std::filesystem::path& keyfile)
    : backend_(g_keyfile_settings_backend_new(keyfile.c_str(), "/", nullptr)) {}

KeyfileSettings::~KeyfileSettings() { g_object_unref(backend_); }

GnomeProxyState read_gnome_proxy(const std::filesystem::path& keyfile) {
  KeyfileSettings file(keyfile);
  GnomeProxyState state;
  GSettings* proxy = open(file.backend(), "org.gnome.system.proxy");
  gchar* mode = g_settings_get_string(proxy, "mode");
  state.mode = mode;
  g_free(mode);
  gchar** hosts = g_settings_get_strv(proxy, "ignore-hosts");
  // A new state starts with the three default hosts; without the clear, the file's entries would
  // be added after them.
  state.ignore_hosts.clear();
  for (gchar** host = hosts; *host; ++host) state.ignore_hosts.emplace_back(*host);
  g_strfreev(hosts);
  g_object_unref(proxy);
  auto targets = endpoints(state.hosts);
  for (size_t i = 0; i < kProtocolSchemas.size(); ++i) {
    GSettings* protocol = open(file.backend(), kProtocolSchemas[i]);
    gchar* host = g_settings_get_string(protocol, "host");
    *targets[i] = {host, g_settings_get_int(protocol, "port")};
    // The assignment above copied the text into the endpoint, so GLib's buffer can be freed.
    g_free(host);
    g_object_unref(protocol);
  }
  return state;
}

void write_gnome_proxy(const std::filesystem::path& keyfile, const GnomeProxyState& state) {
  KeyfileSettings file(keyfile);
  GSettings* proxy = open(file.backend(), "org.gnome.system.proxy");
  g_settings_set_string(proxy, "mode", state.mode.c_str());
  std::vector<const gchar*> hosts;
  for (const auto& host : state.ignore_hosts) hosts.push_back(host.c_str());
  // GLib finds the end of the list by its null entry; an empty list is just that entry. The other
  // pointers borrow from state.
  hosts.push_back(nullptr);
  g_settings_set_strv(proxy, "ignore-hosts", hosts.data());
  g_object_unref(proxy);
  // endpoints() needs a mutable object, and state is const.
  GnomeProxyState copy = state;
  auto sources = endpoints(copy.hosts);
  for (size_t i = 0; i < kProtocolSchemas.size(); ++i) {
    GSettings* protocol = open(file.backend(), kProtocolSchemas[i]);
    g_settings_set_string(protocol, "host", sources[i]->host.c_str());
    g_settings_set_int(protocol, "port", sources[i]->port);
    g_object_unref(protocol);
  }
}

}  // namespace quillon::tests
