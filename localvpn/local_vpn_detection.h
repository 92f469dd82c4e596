#pragma once
// Finds the VPN program already running on this machine: a local proxy port that answers (from
// the system proxy, from the system proxy saved before our takeover, or from the ports common VPN
// programs use), else a VPN program's virtual adapter. Detection only reads; it is blocking and
// belongs on a worker for blocking work.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/services.h"
#include "profile/records.h"

namespace quillon {

// Ports of the proxy core itself and 58159: never taken for a user's VPN.
inline constexpr std::array<std::uint16_t, 4> kReservedPorts = {15353, 17890, 19090, 58159};

// Ports that common VPN programs listen on, tried in this order.
inline constexpr std::array<std::uint16_t, 13> kFixedCandidatePorts = {7890, 7892, 7897,  7891, 10808, 10809, 1080,
                                                                       2080, 2081, 20171, 8889, 8080,  8888};

// Where a candidate came from, as the user reads it.
inline constexpr std::string_view kFromSystemProxy = "系统代理";
inline constexpr std::string_view kFromSavedSystemProxy = "原系统 VPN";
inline constexpr std::string_view kFromFixedPort = "本机监听端口";

inline constexpr std::string_view kNoLocalVpnDetail =
    "暂未检测到运行中的本机 VPN。请先开启电脑上的 VPN 软件，再点击「重新检测」。";
inline constexpr std::string_view kDetectionFailedDetail = "检测本机 VPN 时发生异常，请点击「重新检测」。";
inline constexpr std::string_view kNoLocalVpnForShield =
    "未检测到运行中的本机 VPN，请先开启电脑上的 VPN 软件后再启动护盾。";

struct LocalVpnDetection {
  bool detected = false;
  LocalVpnKind kind = LocalVpnKind::local_proxy;
  ProxyProtocol protocol = ProxyProtocol::socks5;
  std::string host = "127.0.0.1";
  std::uint16_t port = 7890;
  std::optional<std::string> process_name;
  std::optional<std::string> raw_system_proxy;
  std::vector<std::string> tun_adapters;
  std::string detail;
  bool operator==(const LocalVpnDetection&) const = default;
};

constexpr auto json_fields(std::type_identity<LocalVpnDetection>) {
  return std::tuple{field("detected", &LocalVpnDetection::detected),
                    field("kind", &LocalVpnDetection::kind),
                    field("protocol", &LocalVpnDetection::protocol),
                    field("host", &LocalVpnDetection::host),
                    field("port", &LocalVpnDetection::port),
                    field("process_name", &LocalVpnDetection::process_name),
                    field("raw_system_proxy", &LocalVpnDetection::raw_system_proxy),
                    field("tun_adapters", &LocalVpnDetection::tun_adapters),
                    field("detail", &LocalVpnDetection::detail)};
}

struct Candidate {
  std::string host;
  std::uint16_t port = 0;
  std::string_view source;
  bool operator==(const Candidate&) const = default;
};

struct CandidateList {
  std::vector<Candidate> candidates;
  // The present system proxy text, as read, when the proxy is on and the text is not blank.
  std::optional<std::string> raw_system_proxy;
};

// The candidates in the order they are tried: the present system proxy, the saved one in the
// runtime folder's backup, then the fixed ports on 127.0.0.1; reserved ports and repeats left out.
// A null system proxy seam counts as a setting that cannot be read.
CandidateList gather_candidates(platform::SystemProxySettings* system_proxy, const std::filesystem::path& runtime_dir,
                                std::span<const std::uint16_t> fixed_ports = kFixedCandidatePorts);

// The whole detection; never fails. Null seams give no candidates from the system proxy, no
// process names and no adapters.
LocalVpnDetection detect_local_vpn(const std::filesystem::path& runtime_dir, const Services& services,
                                   std::span<const std::uint16_t> fixed_ports = kFixedCandidatePorts);

// The answer of the detection command when its worker fails.
LocalVpnDetection detection_failure_record();

// The local VPN the shield will use: the configured one when it is a TUN pass-through or still
// answers (with the protocol it answers with), else what a full detection finds.
Result<LocalVpnConfig> resolve_local_vpn_target(const std::filesystem::path& runtime_dir, const Services& services,
                                                const std::optional<LocalVpnConfig>& configured,
                                                std::span<const std::uint16_t> fixed_ports = kFixedCandidatePorts);

}  // namespace quillon
