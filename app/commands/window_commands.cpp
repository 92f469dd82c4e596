/*
 * Opens and reloads the IP check page in a window of its own, and hands over the tray's stored
 * failure. The window is known by one fixed label, so there is at most one: opening again presents
 * it, and reloading without one opens it. Both need the window shell in ctx.services; a process
 * without one gets an error text. Success is answered with null.
 */
#include "app/commands/commands.h"

#include <string>
#include <string_view>
#include <utility>

#include "base/outside_services.h"
#include "desktop/window_shell.h"
#include "platform/http_client.h"

namespace quillon {
namespace {

constexpr std::string_view kIpCheckLabel = "claude-ip-check";
constexpr int kIpCheckWidth = 1100;
constexpr int kIpCheckHeight = 780;
constexpr std::string_view kNoWindowShell = "this process has no desktop window; start quillon without arguments";

// The host as the window's title shows it: an IPv6 address in its brackets.
Result<std::string> web_address_host(std::string_view url) {
  auto place = platform::url_place(url);
  if (!place) return fail(place.error());
  if (place->host.empty()) return fail("No host part in the URL");
  // A colon can only come from an IPv6 host here, as the port is not part of host: ::1 becomes
  // [::1], and a plain name stays as it is.
  return place->host.find(':') == std::string::npos ? place->host : "[" + place->host + "]";
}

// A set ctx.services.outside replaces the release addresses; null means the release ones.
const std::string& ip_check_url(const AppContext& ctx) {
  const OutsideServices& outside = ctx.services.outside ? *ctx.services.outside : release_outside_services();
  return outside.ip_check_page_url;
}

Result<Json> open_ip_check_window(AppContext& ctx) {
  desktop::WindowShell* shell = ctx.services.window;
  if (!shell) return fail("打开内嵌体检窗口失败: " + std::string(kNoWindowShell));
  // An existing window is only brought forward, keeping the page it shows; loading it again is
  // left to the reload command.
  if (shell->has_window(kIpCheckLabel)) {
    shell->present(kIpCheckLabel);
    return Json(nullptr);
  }
  const std::string& url = ip_check_url(ctx);
  auto host = web_address_host(url);
  // Checked before the window is requested, so an unusable address opens nothing.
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
  // Handing the missing-shell case to open_ip_check_window as well gives both commands the same
  // error text.
  if (!shell || !shell->has_window(kIpCheckLabel)) return open_ip_check_window(ctx);
  const std::string& url = ip_check_url(ctx);
  // The host itself is not used; this only stops a bad address before the open window is sent to
  // it.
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
    // Taking the text and emptying it under one hold of the lock means a second call answers null
    // and a failure stored later is kept for the next call.
    return Json(std::exchange(**failure, std::string()));
  });
}

}  // namespace quillon
