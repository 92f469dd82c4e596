/*
 * Turns the raw answers of the check-up's requests, and the local protection state, into probes
 * with a status and a text for the user. checkup_basis settles once whether the expected exit is
 * an IP address, and the egress and trace verdicts choose their comparison by that. Request
 * failures become verdicts here, not errors. Each verdict tests its cases in order and returns at
 * the first match, so the order of the tests decides which finding is reported.
 */
#include "health/checkup_probes.h"

#include <algorithm>
#include <array>

#include <asio/ip/address_v6.hpp>

#include "base/text.h"
#include "platform/os.h"

namespace quillon {
namespace {

constexpr std::array<std::string_view, 9> kRestrictedRegions{"CN", "HK", "MO", "RU", "BY", "KP", "IR", "SY", "CU"};

// The latency starts empty and the caller fills it in. The status must be spelled exactly as
// overall_status compares it.
HealthProbe probe(std::string id, std::string name, std::string status, std::string detail) {
  return {std::move(id), std::move(name), std::move(status), std::move(detail), std::nullopt};
}

bool is_success(long status) { return status >= 200 && status <= 299; }

}  // namespace

// expected_is_address is true only when an expected value exists, so trace_verdict may dereference
// it on that flag alone. A host name such as "isp.example.net" gives false.
CheckupBasis checkup_basis(const HealthCheckInput& input, const OutsideServices& outside) {
  return {input, outside, input.expected && is_ip_address_literal(*input.expected),
          input.isp_chained ? "静态 ISP 落地 IP" : "目标出口 IP"};
}

// IPv4 by the program's own strict reading; IPv6 by Asio's, which is the same on every platform
// for the forms a colon marks.
bool is_ip_address_literal(std::string_view text) {
  if (text.find('%') != std::string_view::npos) return false;  // no IPv6 zone suffix
  if (text.find(':') == std::string_view::npos) return parse_ipv4_literal(text).has_value();
  // With an error_code Asio reports bad text here instead of throwing.
  asio::error_code error;
  (void)asio::ip::make_address_v6(std::string(text), error);
  return !error;
}

// Gives the "ip" member of a JSON object body, and nothing for another shape or a non-string
// value. The HTTP status plays no part here; ipv6_verdict tests it first.
std::optional<std::string> echoed_ip(const Result<platform::HttpResponse>& answer) {
  if (!answer || answer->body_error) return std::nullopt;
  const Json body = parse_json_or_discarded(answer->body);
  if (!body.is_object()) return std::nullopt;
  const auto ip = body.find("ip");
  if (ip == body.end() || !ip->is_string()) return std::nullopt;
  return ip->get<std::string>();
}

// Splits each line at its first "=", so "loc=a=b" gives loc "a=b" and "ip=" gives an empty text,
// not an absent one. A repeated key keeps its last value; lines without "=" and other keys are
// skipped.
TraceValues parse_trace(std::string_view body) {
  TraceValues values;
  while (!body.empty()) {
    const size_t end = body.find('\n');
    std::string_view line = body.substr(0, end);
    // Without a line feed, end + 1 would wrap to 0 and the loop would read the same text for ever.
    body = end == std::string_view::npos ? std::string_view() : body.substr(end + 1);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, equals);
    std::string value(line.substr(equals + 1));
    if (key == "ip")
      values.ip = std::move(value);
    else if (key == "loc")
      values.loc = std::move(value);
    else if (key == "colo")
      values.colo = std::move(value);
  }
  return values;
}

// The match is exact and case-sensitive: "HK" matches, while "hk" and the "UNKNOWN" that
// trace_verdict uses for an absent loc do not.
bool is_restricted_region(std::string_view loc) {
  return loc.size() == 2 &&
         std::find(kRestrictedRegions.begin(), kRestrictedRegions.end(), loc) != kRestrictedRegions.end();
}

HealthProbe egress_verdict(const CheckupBasis& basis, const std::optional<std::string>& address) {
  const std::string id = "egress_ipv4";
  const auto& expected = basis.input.expected;
  const std::string& label = basis.expected_label;
  if (!address)
    return probe(id, "默认 IPv4 出口检测", "fail",
                 "无法经静态 ISP 访问 " + basis.outside.echo_host +
                     "：请检查本机 VPN 是否开启、ISP 协议（HTTP/SOCKS5）及账号密码是否正确");
  if (!expected)
    return probe(id, "默认 IPv4 出口检测", "warn", "当前出口 IP 为 " + *address + "（尚未配置目标静态 ISP 进行比对）");
  if (basis.expected_is_address && *expected == *address)
    return probe(id, "默认 IPv4 出口锁定 (" + label + ")", "pass",
                 "出口 IP (" + *address + ") 与预期的 " + label + " 完全一致");
  // A host name cannot be compared with the address seen, so a chained ISP passes on having got
  // out at all. An unchained host name falls through to the failure below.
  if (!basis.expected_is_address && basis.input.isp_chained)
    return probe(id, "静态 ISP 域名入口出口校验", "pass",
                 "已通过静态 ISP 主机 (" + *expected + ") 成功出站，实测落地 IP 为 " + *address);
  return probe(id, "默认 IPv4 出口锁定 (" + label + ")", "fail",
               "出口漂移！当前出口 " + *address + " ≠ 预期 " + label + " (" + *expected +
                   ")，请确认护盾已开启且 ISP 协议 (HTTP/SOCKS5) 与账号密码正确");
}

HealthProbe trace_verdict(const CheckupBasis& basis, const Result<platform::HttpResponse>& answer,
                          const std::optional<std::string>& detected_ipv4, TraceValues& values) {
  const std::string id = "claude_trace";
  const std::string name = "Claude / Cloudflare 出口与地区校验";
  const std::string& host = basis.outside.ai_host;
  // Cleared first, so the early returns hand back no values from before the call.
  values = {};
  if (!answer) return probe(id, name, "fail", "无法连接 " + host + " Trace：" + answer.error());
  if (!is_success(answer->status))
    return probe(id, name, "warn",
                 host + "/cdn-cgi/trace 返回 HTTP " + std::to_string(answer->status) + " " +
                     std::string(platform::http_reason_phrase(answer->status)));
  values = parse_trace(answer->body_error ? std::string_view() : std::string_view(answer->body));

  const std::string ip = values.ip.value_or("UNKNOWN");
  const std::string loc = values.loc.value_or("UNKNOWN");
  const std::string colo = values.colo.value_or("-");
  bool mismatch = false;
  if (basis.expected_is_address)
    mismatch = ip != *basis.input.expected;
  else if (detected_ipv4)
    mismatch = ip != *detected_ipv4;

  // Tested before the mismatch, so a restricted region is the finding reported when both hold.
  if (is_restricted_region(loc))
    return probe(id, name, "fail", "危险！" + host + " 识别到受限地区 loc=" + loc + " (IP=" + ip + ")");
  if (mismatch)
    return probe(
        id, name, "fail",
        "Cloudflare 出口 (" + ip + ", loc=" + loc + ") 与预期 " + basis.expected_label + " 不一致，疑似分流泄漏！");
  return probe(id, name, "pass", host + " Trace 正常：IP=" + ip + " | 地区=" + loc + " | 节点=" + colo);
}

// The sense is reversed here: a request that fails or gets a status outside 200 to 299 passes,
// because no IPv6 exit was seen. A 2xx answer warns even when no address can be read from it.
HealthProbe ipv6_verdict(const Result<platform::HttpResponse>& answer) {
  const std::string id = "ipv6_leak";
  const std::string name = "IPv6 静默泄漏检测";
  if (!answer || !is_success(answer->status))
    return probe(id, name, "pass", "无公网 IPv6 直连出站（已杜绝运营商 IPv6 定位泄漏）");
  const std::string ip = echoed_ip(answer).value_or("unknown");
  return probe(id, name, "warn", "检测到公网 IPv6 出站 (" + ip + ")；开启防泄漏护盾后将强制禁用 IPv6 出口");
}

// Safe mode wins over the proxy state. The narrower proxy cases must stay above the general pass,
// which would otherwise hide them; a terminal_proxy of "on" or "idle" reaches that pass. An active
// system proxy without a port ends in the last warning.
HealthProbe killswitch_verdict(const HealthCheckInput& input) {
  const std::string id = "killswitch";
  if (input.safe_mode)
    return probe(id, "本机系统防护状态", "warn",
                 "Safe Mode（宿主机保护已启用）：仅只读运行，未修改宿主机代理与防火墙。");
  if (input.system_proxy_active && input.proxy_port && !input.system_proxy_followed)
    return probe(id, "本机系统代理护盾接管", "warn",
                 "系统代理已接管至 quillon (127.0.0.1:17890)，但当前桌面环境的浏览器可能不读取系统代理；请在启动浏览器"
                 "或 Claude Code 的终端中设置 HTTPS_PROXY=127.0.0.1:17890（见「防泄漏护盾」页的「Claude Code "
                 "终端代理变量」）。");
  if (input.system_proxy_active && input.proxy_port && input.terminal_proxy == "failed")
    return probe(id, "本机系统代理护盾接管", "warn",
                 "系统代理已接管至 quillon (127.0.0.1:17890)，但终端与 Claude Code 未能跟随护盾（见「防泄漏护盾」页的"
                 "提示）；新开的终端与 Claude Code 可能绕过静态 ISP。");
  if (input.system_proxy_active && input.proxy_port && input.terminal_proxy == "off")
    return probe(id, "本机系统代理护盾接管", "pass",
                 std::string(platform::os_display_name()) +
                     " 系统代理已接管至 quillon (127.0.0.1:17890)，浏览器/WebView 的 Claude 流量已锁死静态 ISP "
                     "且禁用 QUIC/IPv6；终端与 Claude Code 跟随护盾已关闭，它们不读系统代理。");
  if (input.system_proxy_active && input.proxy_port)
    return probe(id, "本机系统代理护盾接管", "pass",
                 std::string(platform::os_display_name()) +
                     " 系统代理已接管至 quillon (127.0.0.1:17890)，浏览器/WebView 的 Claude 流量已锁死静态 ISP "
                     "且禁用 QUIC/IPv6");
  return probe(id, "本机系统代理护盾接管", "warn",
               "护盾尚未开启（或系统代理未指向 127.0.0.1:17890）；请前往「防泄漏护盾」点击开启护盾。");
}

// The worst status wins: pass, pass, warn, warn gives "warn", and one "fail" outweighs them all.
// An empty list gives "pass".
std::string overall_status(const std::vector<HealthProbe>& probes) {
  const auto any = [&](std::string_view status) {
    return std::any_of(probes.begin(), probes.end(), [&](const HealthProbe& p) { return p.status == status; });
  };
  if (any("fail")) return "fail";
  if (any("warn")) return "warn";
  return "pass";
}

}  // namespace quillon
