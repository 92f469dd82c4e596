#include "shield/dry_run_bundle.h"

#include "shield/mihomo_config.h"

namespace quillon {

void to_json(Json& j, const DryRunBundle& b) {
  j = Json::object();
  j["mihomo_config"] = b.mihomo_config;
  j["windows_firewall_script"] = b.windows_firewall_script;
  j["macos_pf_anchor"] = b.macos_pf_anchor;
  j["server_install_script"] = b.server_install_script;
}

DryRunBundle preview_dry_run_bundle(const ServerProfile& profile, RoutingMode mode) {
  return {render_mihomo_config(profile, mode, kPreviewSecret), {}, {}, {}};
}

}  // namespace quillon
