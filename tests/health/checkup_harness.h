#pragma once
// Runs the check-up on a fresh runtime against loopback stand-ins and waits for it, bounded.

#include <future>

#include <asio/co_spawn.hpp>

#include "health/checkup.h"
#include "tests/support/testhost/loopback_http_server.h"
#include "platform/outside_services_stand_in.h"

namespace quillon::tests {

inline Result<HealthReport> run_checkup_now(const OutsideServices& outside, const HealthCheckInput& input) {
  AsyncRuntime runtime;
  std::promise<Result<HealthReport>> settled;
  asio::co_spawn(runtime.task_strand(), run_checkup(runtime, outside, input),
                 [&settled](std::exception_ptr error, Result<HealthReport> report) {
                   settled.set_value(error ? Result<HealthReport>(fail("the check-up threw")) : std::move(report));
                 });
  auto future = settled.get_future();
  if (future.wait_for(std::chrono::seconds(90)) != std::future_status::ready) std::abort();
  return future.get();
}

// The answers of a healthy path: the echo and the trace both see 203.0.113.7 in the US; no IPv6.
inline std::map<std::string, StubResponse> healthy_routes() {
  return {
      {"/ipv4", {200, R"({"ip":"203.0.113.7"})"}},
      {"/cdn-cgi/trace", {200, "fl=1\nip=203.0.113.7\nloc=US\ncolo=LAX\n", "text/plain"}},
      {"/ipv6", {404, "not found", "text/plain"}},
  };
}

inline const HealthProbe& probe_of(const HealthReport& report, const std::string& id) {
  for (const auto& probe : report.probes)
    if (probe.id == id) return probe;
  std::abort();
}

}  // namespace quillon::tests
