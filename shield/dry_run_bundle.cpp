/*
 * Fills text templates with a profile's values to build a preview. For a dedicated VPS,
 * firewall_script and pf_anchor each build a list of slots and hand it to fill_script_template;
 * otherwise fixed notes take the place of the scripts. The slot helpers choose the quoting,
 * because each target language reads an address differently.
 */
#include "shield/dry_run_bundle.h"

#include <array>

#include "shield/mihomo_config.h"
#include "shield/script_text.h"
#include "shield/templates/firewall_script_template.h"
#include "shield/templates/local_mode_notes.h"
#include "shield/templates/pf_anchor_template.h"
#include "shield/templates/provisioner_script.h"

namespace quillon {
namespace {

// The firewall script targets Windows whatever platform renders the preview.
constexpr std::string_view kWindowsCoreProgram = "mihomo.exe";

// Gives the port bare and in double quotes, so 443 becomes 443 and "443".
ScriptSlot number_slot(std::string_view name, std::uint16_t value) {
  const std::string text = std::to_string(value);
  return {name, text, "\"" + text + "\""};
}

ScriptSlot powershell_address_slot(std::string_view address) {
  if (is_plain_address_or_host(address)) return {"SERVER_IP", std::string(address), "\"" + std::string(address) + "\""};
  // PowerShell expands $ inside double quotes, so an address that is not plain goes in as a
  // single-quoted literal, and its bare form is made from that literal.
  const std::string literal = powershell_single_quoted(address);
  return {"SERVER_IP", single_line_text(literal), literal};
}

// pf expands a macro's text into the rules that use it, so only a plain address may go in; with
// anything else the macro stays empty and pfctl refuses the anchor.
ScriptSlot pf_address_slot(std::string_view address) {
  if (is_plain_address_or_host(address)) return {"SERVER_IP", std::string(address), "\"" + std::string(address) + "\""};
  return {"SERVER_IP", "", "\"\""};
}

std::string firewall_script(const ServerProfile& profile) {
  // The array size must follow the entries: one too small does not compile, one too large adds an
  // empty slot.
  const std::array<ScriptSlot, 4> slots{{
      powershell_address_slot(profile.server_ip),
      number_slot("REALITY_PORT", profile.reality.port),
      number_slot("HY2_PORT", profile.hysteria2.port),
      {"MIHOMO_EXE", std::string(kWindowsCoreProgram), "\"" + std::string(kWindowsCoreProgram) + "\""},
  }};
  return fill_script_template(templates::kFirewallScript, slots);
}

std::string pf_anchor(const ServerProfile& profile) {
  const std::array<ScriptSlot, 3> slots{{
      pf_address_slot(profile.server_ip),
      number_slot("REALITY_PORT", profile.reality.port),
      number_slot("HY2_PORT", profile.hysteria2.port),
  }};
  return fill_script_template(templates::kPfAnchor, slots);
}

}  // namespace

DryRunBundle preview_dry_run_bundle(const ServerProfile& profile, RoutingMode mode) {
  DryRunBundle bundle;
  bundle.mihomo_config = render_mihomo_config(profile, mode, kPreviewSecret);
  if (profile.relay_mode == RelayMode::dedicated_vps) {
    bundle.windows_firewall_script = firewall_script(profile);
    bundle.macos_pf_anchor = pf_anchor(profile);
    // Copied as it stands, so no profile value reaches this script.
    bundle.server_install_script = std::string(templates::kProvisionerScript);
  } else {
    bundle.windows_firewall_script = std::string(templates::kLocalModeFirewallNote);
    bundle.macos_pf_anchor = std::string(templates::kLocalModeAnchorNote);
    bundle.server_install_script = std::string(templates::kLocalModeServerNote);
  }
  return bundle;
}

}  // namespace quillon
