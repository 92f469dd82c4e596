#include "app/commands/commands.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "platform/outside_services.h"
#include "desktop/window_shell.h"

namespace quillon {
namespace {

constexpr std::string_view kIpCheckLabel = "claude-ip-check";
constexpr int kIpCheckWidth = 1100;
constexpr int kIpCheckHeight = 780;
constexpr std::string_view kNoWindowShell = "this process has no desktop window; start quillon without arguments";

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_scheme_char(char c) { return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

bool is_valid_port(std::string_view digits) {
  return !digits.empty() && digits.size() <= 5 && digits.find_first_not_of("0123456789") == std::string_view::npos &&
         std::stoul(std::string(digits)) <= 65535;
}

bool is_forbidden_host_char(unsigned char c) {
  return c <= ' ' || c == 0x7f || std::string_view("<>\"\\^`{|}%").find(static_cast<char>(c)) != std::string_view::npos;
}

// The host of an absolute web address: a scheme, "://" and a non-empty host; user and port are
// not part of the host.
Result<std::string> web_address_host(std::string_view text) {
  const size_t colon = text.find("://");
  if (colon == std::string_view::npos || colon == 0) return fail("relative URL without a base");
  const std::string_view scheme = text.substr(0, colon);
  if (!is_ascii_letter(scheme[0]) || !std::ranges::all_of(scheme, is_scheme_char)) return fail("invalid scheme");

  const std::string_view rest = text.substr(colon + 3);
  std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
  if (const size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
  const size_t port = host.rfind(':');
  if (port != std::string_view::npos && host.find(']', port) == std::string_view::npos) {
    if (!is_valid_port(host.substr(port + 1))) return fail("invalid port number");
    host = host.substr(0, port);
  }
  if (host.empty()) return fail("empty host");
  if (std::ranges::any_of(host, [](char c) { return is_forbidden_host_char(static_cast<unsigned char>(c)); }))
    return fail("invalid domain character");
  return std::string(host);
}

const std::string& ip_check_url(const AppContext& ctx) {
  const OutsideServices& outside = ctx.services.outside ? *ctx.services.outside : release_outside_services();
  return outside.ip_check_page_url;
}

Result<Json> open_ip_check_window(AppContext& ctx) {
  desktop::WindowShell* shell = ctx.services.window;
  if (!shell) return fail("打开内嵌体检窗口失败: " + std::string(kNoWindowShell));
  if (shell->has_window(kIpCheckLabel)) {
    shell->present(kIpCheckLabel);
    return Json(nullptr);
  }
  const std::string& url = ip_check_url(ctx);
  auto host = web_address_host(url);
  if (!host) return fail("体检网址解析失败: " + host.error());
  const desktop::WebWindowRequest request{
      .label = std::string(kIpCheckLabel),
      .url = url,
      .title = "quillon 标准体检 — " + *host + "/claude",
      .width = kIpCheckWidth,
      .height = kIpCheckHeight,
  };
  if (auto opened = shell->open_web_window(request); !opened) return fail("打开内嵌体检窗口失败: " + opened.error());
  return Json(nullptr);
}

Result<Json> reload_ip_check_window(AppContext& ctx) {
  desktop::WindowShell* shell = ctx.services.window;
  if (!shell || !shell->has_window(kIpCheckLabel)) return open_ip_check_window(ctx);
  const std::string& url = ip_check_url(ctx);
  if (auto host = web_address_host(url); !host) return fail("体检网址解析失败: " + host.error());
  if (auto loaded = shell->navigate(kIpCheckLabel, url); !loaded) return fail("刷新体检窗口失败: " + loaded.error());
  shell->focus(kIpCheckLabel);
  return Json(nullptr);
}

}  // namespace

void register_window_commands(CommandTable& table) {
  table.add_event_loop<>("open_claude_ip_check_window", {}, open_ip_check_window);
  table.add_event_loop<>("reload_claude_ip_check_window", {}, reload_ip_check_window);
  // The tray's last failure, handed to the page once.
  table.add_event_loop<>("take_tray_failure", {}, [](AppContext& ctx) -> Result<Json> {
    auto failure = ctx.state.tray_failure.lock();
    if (!failure || (**failure).empty()) return Json(nullptr);
    return Json(std::exchange(**failure, std::string()));
  });
}

}  // namespace quillon
