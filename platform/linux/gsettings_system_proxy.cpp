#define G_SETTINGS_ENABLE_BACKEND
#include "platform/linux/gsettings_system_proxy.h"

#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/gnome_proxy_text.h"
#include "platform/linux/gobject_ptr.h"

namespace quillon::platform {
namespace {

constexpr const char* kProxySchema = "org.gnome.system.proxy";
// This order is an index shared by ProxySettings::protocols, the values arrays in write_hosts and
// confirm_hosts, and the three endpoints that read() passes on; changing it means changing all of
// them.
constexpr std::array<const char*, 3> kProtocols = {"http", "https", "socks"};

std::string protocol_schema(size_t index) { return std::string(kProxySchema) + "." + kProtocols[index]; }

using SettingsPtr = GObjectPtr<GSettings>;

struct SchemaUnref {
  void operator()(GSettingsSchema* schema) const { g_settings_schema_unref(schema); }
};
using SchemaPtr = std::unique_ptr<GSettingsSchema, SchemaUnref>;

// The proxy schema and its three protocol children, each opened on the chosen backend.
struct ProxySettings {
  SettingsPtr proxy;
  std::array<SettingsPtr, 3> protocols;  // in the order of kProtocols
};

// The lookup comes first because GLib aborts the process when g_settings_new is given a schema
// that is not installed; here that case becomes null. TRUE makes the search include parent
// sources. The settings object holds its own reference to the schema, so the local one can go on
// return.
SettingsPtr open_schema(GSettingsSchemaSource* source, const std::string& id, GSettingsBackend* backend) {
  SchemaPtr schema(g_settings_schema_source_lookup(source, id.c_str(), TRUE));
  if (!schema) return nullptr;
  return SettingsPtr(g_settings_new_full(schema.get(), backend, nullptr));
}

// All four schemas or nothing: one missing child gives none, so callers use the pointers without a
// null test.
std::optional<ProxySettings> open_proxy_settings(GSettingsBackend* backend) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();  // not owned
  if (!source) return std::nullopt;
  ProxySettings settings;
  settings.proxy = open_schema(source, kProxySchema, backend);
  if (!settings.proxy) return std::nullopt;
  for (size_t i = 0; i < kProtocols.size(); ++i) {
    settings.protocols[i] = open_schema(source, protocol_schema(i), backend);
    if (!settings.protocols[i]) return std::nullopt;
  }
  return settings;
}

std::string take_string(gchar* owned) {
  const GCharPtr text(owned);
  return text ? text.get() : "";
}

GnomeProxyEndpoint read_endpoint(GSettings* settings) {
  return {take_string(g_settings_get_string(settings, "host")), g_settings_get_int(settings, "port")};
}

std::vector<std::string> read_ignore_hosts(GSettings* proxy) {
  gchar** list = g_settings_get_strv(proxy, "ignore-hosts");
  std::vector<std::string> hosts;
  for (gchar** entry = list; entry && *entry; ++entry) hosts.emplace_back(*entry);
  g_strfreev(list);
  return hosts;
}

std::string not_writable(std::string_view schema, std::string_view key) {
  return "GSettings key " + std::string(schema) + " " + std::string(key) + " is not writable";
}

// GNOME's automatic mode (a proxy auto-config address) has no place in the on/off value, so it
// reads as its own non-zero value and is written back as such: a user's automatic setting comes
// back after a takeover and restore instead of turning into "none".
constexpr std::uint32_t kAutomaticMode = kAutomaticProxyMode;

std::uint32_t enable_of_mode(std::string_view mode) {
  if (mode == "manual") return 1;
  if (mode == "auto") return kAutomaticMode;
  return 0;
}

// Any non-zero value except the automatic one becomes "manual", so 1 and 3 store the same mode.
const char* mode_of_enable(std::uint32_t enable) {
  return enable == kAutomaticMode ? "auto" : enable != 0 ? "manual" : "none";
}

Status write_mode(GSettings* proxy, std::uint32_t enable) {
  const char* mode = mode_of_enable(enable);
  if (!g_settings_is_writable(proxy, "mode") || !g_settings_set_string(proxy, "mode", mode))
    return fail("写入 ProxyEnable 失败: " + not_writable(kProxySchema, "mode"));
  return {};
}

// Works in two passes: all six host and port keys are tested before the first is set, so a locked
// socks key is found while the http endpoint is still unchanged.
Status write_hosts(ProxySettings& settings, const GnomeProxyHostsUpdate& update) {
  const std::array<const GnomeProxyHostUpdate*, 3> values = {&update.http, &update.https, &update.socks};
  for (size_t i = 0; i < kProtocols.size(); ++i)
    for (const char* key : {"host", "port"})
      if (!g_settings_is_writable(settings.protocols[i].get(), key))
        return fail("写入 ProxyServer 失败: " + not_writable(protocol_schema(i), key));
  for (size_t i = 0; i < kProtocols.size(); ++i) {
    GSettings* protocol = settings.protocols[i].get();
    bool written = g_settings_set_string(protocol, "host", values[i]->host.c_str());
    if (values[i]->port) written = written && g_settings_set_int(protocol, "port", *values[i]->port);
    if (!written) return fail("写入 ProxyServer 失败: " + not_writable(protocol_schema(i), "host"));
  }
  return {};
}

Status write_ignore_hosts(GSettings* proxy, std::string_view text) {
  const std::vector<std::string> hosts = parse_ignore_hosts_text(text);
  // The list holds pointers into hosts, which therefore has to outlive the set call, and GLib
  // finds its end by the closing null. For the text ";" that null is the only element, which
  // stores an empty list.
  std::vector<const gchar*> list;
  for (const auto& host : hosts) list.push_back(host.c_str());
  list.push_back(nullptr);
  if (!g_settings_is_writable(proxy, "ignore-hosts") || !g_settings_set_strv(proxy, "ignore-hosts", list.data()))
    return fail("写入 ProxyOverride 失败: " + not_writable(kProxySchema, "ignore-hosts"));
  return {};
}

Status write_values(ProxySettings& settings, std::uint32_t enable, std::string_view server,
                    std::string_view override_list) {
  // The address text is checked before anything is written, so a bad text changes nothing.
  std::optional<GnomeProxyHostsUpdate> hosts;
  if (!server.empty()) {
    auto parsed = parse_proxy_server_text(server);
    if (!parsed) return fail("写入 ProxyServer 失败: " + parsed.error());
    hosts = *parsed;
  }
  // From here on the first failure ends the write, and what earlier steps set stays set: when the
  // endpoints are refused, the mode has already changed.
  if (auto written = write_mode(settings.proxy.get(), enable); !written) return written;
  if (hosts)
    if (auto written = write_hosts(settings, *hosts); !written) return written;
  if (!override_list.empty())
    if (auto written = write_ignore_hosts(settings.proxy.get(), override_list); !written) return written;
  return {};
}

constexpr std::string_view kNotStored = "写入后读回的值不一致（设置未能保存）";

Status confirm_hosts(ProxySettings& settings, const GnomeProxyHostsUpdate& update) {
  const std::array<const GnomeProxyHostUpdate*, 3> values = {&update.http, &update.https, &update.socks};
  for (size_t i = 0; i < kProtocols.size(); ++i) {
    const GnomeProxyEndpoint stored = read_endpoint(settings.protocols[i].get());
    if (stored.host != values[i]->host || (values[i]->port && stored.port != *values[i]->port))
      return fail("写入 ProxyServer 失败: " + std::string(kNotStored));
  }
  return {};
}

// Reads the values back from fresh settings objects and compares them with what was written.
Status confirm_values(GSettingsBackend* backend, std::uint32_t enable, std::string_view server,
                      std::string_view override_list) {
  auto fresh = open_proxy_settings(backend);
  if (!fresh) return fail("写入 ProxyEnable 失败: " + std::string(kNotStored));
  // The requested value goes through the mode text as well, because several numbers share one
  // mode: 3 is stored as "manual" and reads back as 1, so comparing with 3 itself would report a
  // failure.
  if (enable_of_mode(take_string(g_settings_get_string(fresh->proxy.get(), "mode"))) !=
      enable_of_mode(mode_of_enable(enable)))
    return fail("写入 ProxyEnable 失败: " + std::string(kNotStored));
  // The parse result is dereferenced without a test. That holds because write_values has already
  // parsed this same text successfully, so confirm_values may run only after it.
  if (!server.empty())
    if (auto confirmed = confirm_hosts(*fresh, *parse_proxy_server_text(server)); !confirmed) return confirmed;
  // Entry lists are compared, not texts, and their order counts.
  if (!override_list.empty() && read_ignore_hosts(fresh->proxy.get()) != parse_ignore_hosts_text(override_list))
    return fail("写入 ProxyOverride 失败: " + std::string(kNotStored));
  return {};
}

// Makes `context` the calling thread's own for a scope, after running what waits there.
class OnContext {
 public:
  explicit OnContext(GMainContext* context) : context_(context) {
    g_main_context_push_thread_default(context_);
    while (g_main_context_iteration(context_, FALSE)) {
    }
  }
  ~OnContext() { g_main_context_pop_thread_default(context_); }
  OnContext(const OnContext&) = delete;
  OnContext& operator=(const OnContext&) = delete;

 private:
  GMainContext* context_;
};

bool is_keyfile_backend(GSettingsBackend* backend) {
  const GType keyfile = g_type_from_name("GKeyfileSettingsBackend");
  return keyfile != 0 && G_TYPE_CHECK_INSTANCE_TYPE(backend, keyfile);
}

// A keyfile backend reloads its whole file each time its file monitor reports a change (our own
// writes included), on the main context it was made on: in the desktop program that is the event
// loop, while the commands write from another thread, so a reload that read the file before our
// last write replaces the backend's values with the older ones and the next write stores those.
// The same file is therefore opened again for this setting alone, on `context`: its reloads run
// only where this setting runs that context, between its reads and writes.
GSettingsBackend* open_backend_on(GSettingsBackend* given, GMainContext* context) {
  GSettingsBackend* chosen =
      given ? static_cast<GSettingsBackend*>(g_object_ref(given)) : g_settings_backend_get_default();
  if (!is_keyfile_backend(chosen)) return chosen;
  std::array<gchar*, 4> names{};  // filename, root path, root group, defaults folder
  g_object_get(chosen, "filename", &names[0], "root-path", &names[1], "root-group", &names[2], "defaults-dir",
               &names[3], nullptr);
  const std::array<GCharPtr, 4> owned{GCharPtr(names[0]), GCharPtr(names[1]), GCharPtr(names[2]), GCharPtr(names[3])};
  const OnContext on(context);
  auto* own =
      static_cast<GSettingsBackend*>(g_object_new(G_OBJECT_TYPE(chosen), "filename", names[0], "root-path", names[1],
                                                  "root-group", names[2], "defaults-dir", names[3], nullptr));
  g_object_unref(chosen);
  return own;
}

}  // namespace

GsettingsSystemProxy::GsettingsSystemProxy(GSettingsBackend* backend)
    : context_(g_main_context_new()), backend_(open_backend_on(backend, context_)) {}

GsettingsSystemProxy::~GsettingsSystemProxy() {
  {
    const OnContext on(context_);
    g_object_unref(backend_);
  }
  g_main_context_unref(context_);
}

std::optional<SavedSystemProxy> GsettingsSystemProxy::read() {
  const std::lock_guard<std::mutex> one_at_a_time(mutex_);
  const OnContext on(context_);
  auto settings = open_proxy_settings(backend_);
  if (!settings) return std::nullopt;
  SavedSystemProxy saved;
  saved.proxy_enable = enable_of_mode(take_string(g_settings_get_string(settings->proxy.get(), "mode")));
  saved.proxy_server =
      proxy_server_text({read_endpoint(settings->protocols[0].get()), read_endpoint(settings->protocols[1].get()),
                         read_endpoint(settings->protocols[2].get())});
  saved.proxy_override = ignore_hosts_text(read_ignore_hosts(settings->proxy.get()));
  return saved;
}

Status GsettingsSystemProxy::write(std::uint32_t enable, std::string_view server, std::string_view override_list) {
  const std::lock_guard<std::mutex> one_at_a_time(mutex_);
  const OnContext on(context_);
  auto settings = open_proxy_settings(backend_);
  if (!settings)
    return fail("打开系统代理注册表项失败: GSettings schema " + std::string(kProxySchema) + " is not installed");
  if (Status written = write_values(*settings, enable, server, override_list); !written) {
    g_settings_sync();
    return written;
  }
  // GSettings accepts a value before its backend has stored it (dconf without a session bus never
  // does), so what was written counts only once a fresh read after the commit gives it back.
  g_settings_sync();
  return confirm_values(backend_, enable, server, override_list);
}

// Built on the first call, with a null backend, and shared by later callers.
GsettingsSystemProxy& desktop_system_proxy() {
  static GsettingsSystemProxy settings;
  return settings;
}

}  // namespace quillon::platform
