/*
 * Offers local VPN detection, moved to a blocking thread, and a port probe that is awaited
 * directly.
 */
#include "app/commands/commands.h"

#include "localvpn/local_vpn_detection.h"
#include "localvpn/port_probe.h"
#include "profile/store.h"

namespace quillon {

void register_localvpn_commands(CommandTable& table) {
  table.add_task<>("detect_local_vpn", {}, [](AppContext& ctx) -> asio::awaitable<Result<Json>> {
    auto detection =
        co_await ctx.runtime.run_blocking([&ctx] { return detect_local_vpn(runtime_dir(), ctx.services); });
    // A failed detection still answers ok, with a substitute record, so callers must look inside
    // the value to notice it.
    co_return Json(detection ? *detection : detection_failure_record());
  });
  table.add_task<std::string, std::uint16_t>(
      "probe_server_port", {"host", "port"},
      [](AppContext&, std::string host, std::uint16_t port) -> asio::awaitable<Result<Json>> {
        co_return Json(co_await probe_server_port(std::move(host), port));
      });
}

}  // namespace quillon
