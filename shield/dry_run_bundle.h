#pragma once
// The preview bundle: the rendered configuration with a fixed placeholder secret, and the
// deployment scripts of a dedicated relay (or short notes in local VPN mode). Never run.

#include <string>
#include <string_view>

#include "profile/records.h"

namespace quillon {

inline constexpr std::string_view kPreviewSecret = "DEMO_ONLY_CTRL_PASS_WORD";

struct DryRunBundle {
  std::string mihomo_config;
  std::string windows_firewall_script;
  std::string macos_pf_anchor;
  std::string server_install_script;
  bool operator==(const DryRunBundle&) const = default;
};

constexpr auto json_fields(std::type_identity<DryRunBundle>) {
  return std::tuple{field("mihomo_config", &DryRunBundle::mihomo_config),
                    field("windows_firewall_script", &DryRunBundle::windows_firewall_script),
                    field("macos_pf_anchor", &DryRunBundle::macos_pf_anchor),
                    field("server_install_script", &DryRunBundle::server_install_script)};
}

DryRunBundle preview_dry_run_bundle(const ServerProfile& profile, RoutingMode mode);

}  // namespace quillon
