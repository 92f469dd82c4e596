/*
 * Carries out a check-up as one coroutine and gathers its verdicts in a HealthReport. A shield
 * status is first reduced to a HealthCheckInput, whose port decides how the HTTP client connects.
 * The requests then run one after another on blocking workers, and the IPv4 address from the first
 * answer feeds the verdict on the trace. The overall status is worked out from the probes, so it
 * must come after the last one is added.
 */
#include "health/checkup.h"

#include "base/clock.h"
#include "health/checkup_probes.h"

namespace quillon {
namespace {

using Clock = std::chrono::steady_clock;

std::int64_t elapsed_ms(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// One GET on a blocking worker; a failure of the worker itself counts as a failed request.
// Arguments are references to the caller's locals: GCC 12 may destroy non-trivial temporaries
// of a co_await expression twice, so no such temporary is ever made there.
asio::awaitable<Result<platform::HttpResponse>> get(AsyncRuntime& runtime, const platform::HttpClient& client,
                                                    const std::string& url, const platform::HttpGetOptions& options) {
  // The lambda captures by reference, so client, url and options must live until the worker is
  // done; they sit in run_checkup's frame, which waits at its co_await.
  co_return co_await runtime.run_blocking([&] { return platform::http_get(client, url, options); });
}

}  // namespace

// Values go to HealthCheckInput by position, so their order must follow its fields; two swapped
// flags would still compile. A mixed_port of 17890 is passed on only while the core runs.
HealthCheckInput checkup_input_from(const ShieldStatus& status) {
  return {status.expected_egress_ip,
          status.active_server_ip,
          status.mihomo_running ? std::optional(status.mixed_port) : std::nullopt,
          status.active_isp_ip.has_value(),
          status.sysproxy_active,
          status.safe_mode,
          status.sysproxy_followed,
          status.terminal_proxy};
}

Result<platform::HttpClient> make_checkup_client(std::optional<std::uint16_t> proxy_port) {
  if (auto ready = platform::http_client_ready(); !ready) return fail("初始化 HTTP 探针失败: " + ready.error());
  platform::HttpClient client{std::string(kCheckupUserAgent), kCheckupTimeout, std::nullopt};
  if (proxy_port) {
    const std::string proxy = "http://127.0.0.1:" + std::to_string(*proxy_port);
    if (auto usable = platform::check_proxy_address(proxy); !usable)
      return fail("初始化本机护盾代理探针失败 (" + proxy + "): " + usable.error());
    client.proxy = proxy;
  }
  return client;
}

asio::awaitable<Result<HealthReport>> run_checkup(AsyncRuntime& runtime, const OutsideServices& outside,
                                                  const HealthCheckInput& input) {
  auto client = make_checkup_client(input.proxy_port);
  if (!client) co_return fail(client.error());
  const CheckupBasis basis = checkup_basis(input, outside);
  HealthReport report;

  const std::string echo_url = outside.ipv4_echo_url + "?format=json";
  const std::string ipv6_url = outside.ipv6_echo_url + "?format=json";
  const platform::HttpGetOptions plain;
  const platform::HttpGetOptions head_bounded{.head_timeout = kIpv6HeadBound};

  auto start = Clock::now();
  auto echo = co_await get(runtime, *client, echo_url, plain);
  // A failed echo leaves the address empty and gives a fail verdict, but the check-up goes on.
  report.detected_ipv4 = echoed_ip(echo);
  report.probes.push_back(egress_verdict(basis, report.detected_ipv4));
  report.probes.back().latency_ms = elapsed_ms(start);

  start = Clock::now();
  auto trace = co_await get(runtime, *client, outside.ai_trace_url, plain);
  TraceValues values;
  // trace_verdict fills values before the report takes them below; after a failed request they are
  // empty.
  report.probes.push_back(trace_verdict(basis, trace, report.detected_ipv4, values));
  report.probes.back().latency_ms = elapsed_ms(start);
  report.cloudflare_ip = values.ip;
  report.cloudflare_loc = values.loc;
  report.cloudflare_colo = values.colo;

  start = Clock::now();
  // If this second client cannot be built, the first one is used again.
  const platform::HttpClient ipv6_client = make_checkup_client(input.proxy_port).value_or(*client);
  auto ipv6 = co_await get(runtime, ipv6_client, ipv6_url, head_bounded);
  report.probes.push_back(ipv6_verdict(ipv6));
  report.probes.back().latency_ms = elapsed_ms(start);

  // No request is made here, so this probe's latency_ms stays empty.
  report.probes.push_back(killswitch_verdict(input));
  report.overall = overall_status(report.probes);
  report.expected_server_ip = input.expected;
  report.relay_vps_ip = input.relay;
  report.isp_chained = input.isp_chained;
  report.checked_at = rfc3339_utc_now();
  co_return report;
}

}  // namespace quillon
