#pragma once
// Test access to the GNOME proxy setting in a keyfile of our own (GSettings' keyfile backend):
// arrange a user's setting and read back what is there, bypassing the code under test.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/linux/gnome_proxy_text.h"

typedef struct _GSettingsBackend GSettingsBackend;

namespace quillon::tests {

struct GnomeProxyState {
  std::string mode = "none";
  platform::GnomeProxyHosts hosts{{"", 8080}, {"", 0}, {"", 0}};  // the schema's defaults
  std::vector<std::string> ignore_hosts = {"localhost", "127.0.0.0/8", "::1"};
  bool operator==(const GnomeProxyState&) const = default;
};

std::ostream& operator<<(std::ostream& out, const GnomeProxyState& state);

// A keyfile backend on this file, as GSETTINGS_BACKEND=keyfile uses $XDG_CONFIG_HOME/glib-2.0/settings/keyfile.
class KeyfileSettings {
 public:
  explicit KeyfileSettings(const std::filesystem::path& keyfile);
  ~KeyfileSettings();
  KeyfileSettings(const KeyfileSettings&) = delete;
  KeyfileSettings& operator=(const KeyfileSettings&) = delete;
  GSettingsBackend* backend() const { return backend_; }

 private:
  GSettingsBackend* backend_;
};

// Reads the state from the file afresh (a new backend), so only what reached the disk counts.
GnomeProxyState read_gnome_proxy(const std::filesystem::path& keyfile);
void write_gnome_proxy(const std::filesystem::path& keyfile, const GnomeProxyState& state);

}  // namespace quillon::tests
