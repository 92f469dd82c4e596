#include "localvpn/local_vpn_detection.h"

#include <algorithm>

#include <asio/ip/address.hpp>

#include "base/text.h"
#include "hostnet/system_proxy.h"
#include "localvpn/local_proxy_probe.h"
#include "localvpn/proxy_server_text.h"
#include "platform/network_inventory.h"
#include "platform/system_proxy_settings.h"

namespace quillon {
namespace {

bool is_reserved(std::uint16_t port) { return std::ranges::find(kReservedPorts, port) != kReservedPorts.end(); }

bool has_candidate(const std::vector<Candidate>& list, std::string_view host, std::uint16_t port) {
  // Hosts are compared as text and nothing is resolved, so two spellings of one machine count as
  // different.
  return std::ranges::any_of(list, [&](const Candidate& c) { return c.host == host && c.port == port; });
}

std::optional<ProxyAddress> usable_address(const SavedSystemProxy& setting) {
  if (setting.proxy_enable != 1) return std::nullopt;
  auto address = parse_proxy_server(setting.proxy_server);
  // After a takeover the system proxy points at our own core. Without the reserved ports check
  // that core would be taken for the user's VPN and traffic would be sent back into it.
  if (!address || is_reserved(address->port)) return std::nullopt;
  return address;
}

std::string_view protocol_label(ProxyProtocol protocol) {
  return protocol == ProxyProtocol::socks5 ? "SOCKS5" : "HTTP";
}

// A loopback address: a listener there is on this machine, where another user may have opened it.
bool is_loopback_host(std::string_view host) {
  std::string text(trim(host));
  if (ascii_lower(text) == "localhost") return true;
  if (text.size() > 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  asio::error_code ec;
  const auto address = asio::ip::make_address(text, ec);
  return !ec && address.is_loopback();
}

// Why an answering candidate is not adopted, or none when it may be: a loopback listener counts
// only when it belongs to this user (or the system); another user's would be handed the ISP
// password by the ISP probe. Without an inventory nothing can be asked, as without a system proxy.
std::optional<std::string> passed_over_because(platform::NetworkInventory* network, const Candidate& candidate) {
  if (!network || !is_loopback_host(candidate.host)) return std::nullopt;
  const std::string address = trim(candidate.host) + ":" + std::to_string(candidate.port);
  switch (network->listener_owner(trim(candidate.host), candidate.port)) {
    case platform::ListenerOwner::this_user:
      return std::nullopt;
    case platform::ListenerOwner::another_user:
      return "已跳过 " + address + "：监听该端口的是本机其他用户的程序。";
    case platform::ListenerOwner::unknown:
      break;
  }
  return "已跳过 " + address + "：无法确认监听该端口的程序属于您；如确是您的 VPN，请在快速设置中手动填写该地址。";
}

// The user chose the configured address, so an owner that cannot be read does not stop it; another
// user's listener there is not the VPN the user chose.
bool another_users_listener(platform::NetworkInventory* network, const LocalVpnConfig& configured) {
  return network && is_loopback_host(configured.host) &&
         network->listener_owner(trim(configured.host), configured.port) == platform::ListenerOwner::another_user;
}

std::string with_passed_over(std::string detail, const std::vector<std::string>& passed_over) {
  if (passed_over.empty()) return detail;
  if (!detail.ends_with("。")) detail += "。";
  return detail + join(passed_over, "");
}

LocalVpnDetection proxy_found(const Candidate& winner, ProxyProtocol protocol, std::optional<std::string> process_name,
                              std::optional<std::string> raw_system_proxy) {
  LocalVpnDetection found;
  found.detected = true;
  found.kind = LocalVpnKind::local_proxy;
  found.protocol = protocol;
  found.host = winner.host;
  found.port = winner.port;
  found.process_name = std::move(process_name);
  found.raw_system_proxy = std::move(raw_system_proxy);
  const std::string process_part = found.process_name ? *found.process_name + " · " : "";
  found.detail = "已通过" + std::string(winner.source) + "识别本机 VPN：" + process_part + found.host + ":" +
                 std::to_string(found.port) + "（" + std::string(protocol_label(protocol)) + "）";
  return found;
}

// `adapters` must not be empty, since its first name goes into the sentence. That name is read
// before the list is moved into the record.
LocalVpnDetection adapters_found(std::vector<std::string> adapters, std::optional<std::string> raw_system_proxy) {
  LocalVpnDetection found;
  found.detected = true;
  found.kind = LocalVpnKind::tun_passthrough;
  found.protocol = ProxyProtocol::http;
  // There is no proxy port to connect to in this mode; opening a tunnel reads neither the port nor
  // the protocol set above.
  found.port = 0;
  found.raw_system_proxy = std::move(raw_system_proxy);
  found.detail = "已检测到全局 VPN 虚拟网卡（" + adapters.front() + "），将直接借道该 VPN 串联静态 ISP";
  found.tun_adapters = std::move(adapters);
  return found;
}

LocalVpnDetection nothing_found(std::optional<std::string> raw_system_proxy) {
  LocalVpnDetection none;
  none.raw_system_proxy = std::move(raw_system_proxy);
  none.detail = std::string(kNoLocalVpnDetail);
  return none;
}

}  // namespace

CandidateList gather_candidates(platform::SystemProxySettings* system_proxy, const std::filesystem::path& runtime_dir,
                                std::span<const std::uint16_t> fixed_ports) {
  CandidateList list;
  const auto present = system_proxy ? system_proxy->read() : std::nullopt;
  if (present && present->proxy_enable == 1 && !is_blank(present->proxy_server)) {
    // Recorded before the address is examined, so the text is reported even when it cannot be
    // parsed or names a reserved port.
    list.raw_system_proxy = present->proxy_server;
    if (auto address = usable_address(*present))
      list.candidates.push_back({std::move(address->host), address->port, kFromSystemProxy});
  }
  // While the shield is on, the present setting is our own and gives no candidate; the backup
  // still holds the user's address. It passes the same checks, so a saved setting with the proxy
  // off adds nothing.
  if (const auto saved = load_system_proxy_backup(runtime_dir)) {
    auto address = usable_address(*saved);
    if (address && !has_candidate(list.candidates, address->host, address->port))
      list.candidates.push_back({std::move(address->host), address->port, kFromSavedSystemProxy});
  }
  for (const std::uint16_t port : fixed_ports) {
    if (is_reserved(port) || has_candidate(list.candidates, "127.0.0.1", port)) continue;
    list.candidates.push_back({"127.0.0.1", port, kFromFixedPort});
  }
  return list;
}

LocalVpnDetection detect_local_vpn(const std::filesystem::path& runtime_dir, const Services& services,
                                   std::span<const std::uint16_t> fixed_ports) {
  CandidateList list = gather_candidates(services.system_proxy, runtime_dir, fixed_ports);
  std::vector<ProbeTarget> targets;
  for (const Candidate& candidate : list.candidates) targets.push_back({candidate.host, candidate.port});

  std::vector<std::string> passed_over;
  // The candidates before an answering one did not answer; only those after it are asked again.
  for (std::size_t first = 0; first < targets.size();) {
    const std::vector<ProbeTarget> rest(targets.begin() + static_cast<std::ptrdiff_t>(first), targets.end());
    const auto winner = probe_first_answering(rest);
    if (!winner) break;
    const Candidate& chosen = list.candidates[first + winner->index];
    first += winner->index + 1;
    if (auto why = passed_over_because(services.network, chosen)) {
      passed_over.push_back(std::move(*why));
      continue;
    }
    auto process_name = services.network ? services.network->listening_process_name(chosen.port) : std::nullopt;
    LocalVpnDetection found =
        proxy_found(chosen, winner->protocol, std::move(process_name), std::move(list.raw_system_proxy));
    found.detail = with_passed_over(std::move(found.detail), passed_over);
    return found;
  }
  auto adapters = services.network ? services.network->vpn_adapter_names() : std::vector<std::string>{};
  LocalVpnDetection found = adapters.empty() ? nothing_found(std::move(list.raw_system_proxy))
                                             : adapters_found(std::move(adapters), std::move(list.raw_system_proxy));
  found.detail = with_passed_over(std::move(found.detail), passed_over);
  return found;
}

LocalVpnDetection detection_failure_record() {
  LocalVpnDetection failed;
  failed.detail = std::string(kDetectionFailedDetail);
  return failed;
}

Result<LocalVpnConfig> resolve_local_vpn_target(const std::filesystem::path& runtime_dir, const Services& services,
                                                const std::optional<LocalVpnConfig>& configured,
                                                std::span<const std::uint16_t> fixed_ports) {
  if (configured) {
    if (configured->kind == LocalVpnKind::tun_passthrough) return *configured;
    const ProbeAnswer answer = probe_local_proxy(trim(configured->host), configured->port);
    if (answer != ProbeAnswer::unreachable && !another_users_listener(services.network, *configured)) {
      LocalVpnConfig checked = *configured;
      checked.kind = LocalVpnKind::local_proxy;
      checked.protocol = answer == ProbeAnswer::socks5 ? ProxyProtocol::socks5 : ProxyProtocol::http;
      return checked;
    }
  }
  const LocalVpnDetection found = detect_local_vpn(runtime_dir, services, fixed_ports);
  if (!found.detected) return fail(std::string(kNoLocalVpnForShield));
  return LocalVpnConfig{found.kind, found.protocol, found.host, found.port, found.process_name, found.detail};
}

}  // namespace quillon
