/*
 * Offers a quick safety report, answered at once on the event loop, and a full health check that
 * runs as a task.
 */
#include "app/commands/commands.h"

#include "health/checkup.h"
#include "health/environment_safety.h"
#include "shield/shield_status.h"

namespace quillon {
namespace {

asio::awaitable<Result<Json>> run_health_check_command(AppContext& ctx) {
  if (!ctx.services.outside) co_return fail("该功能尚未就绪（run_health_check）");
  // The shield status is turned into the check's input before the first suspension, so the whole
  // check works from one snapshot of it.
  const HealthCheckInput input = checkup_input_from(compute_shield_status(ctx));
  auto report = co_await run_checkup(ctx.runtime, *ctx.services.outside, input);
  if (!report) co_return fail(report.error());
  co_return Json(*report);
}

}  // namespace

void register_health_commands(CommandTable& table) {
  table.add_event_loop<>("get_environment_safety", {},
                         [](AppContext&) -> Result<Json> { return Json(environment_safety_report()); });
  table.add_task<>("run_health_check", {}, run_health_check_command);
}

}  // namespace quillon
