#pragma once
// The check-up's verdicts: pure functions from what a request answered to a probe's verdict.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "health/checkup.h"
#include "platform/http_client.h"
#include "base/outside_services.h"

namespace quillon {

// What every verdict compares against, derived once from the input.
struct CheckupBasis {
  const HealthCheckInput& input;
  const OutsideServices& outside;
  bool expected_is_address = false;
  std::string expected_label;
};

CheckupBasis checkup_basis(const HealthCheckInput& input, const OutsideServices& outside);

// An IPv4 or IPv6 address literal, as written (no trimming).
bool is_ip_address_literal(std::string_view text);

// The string member `ip` of a JSON object body; none when the request or its body failed.
std::optional<std::string> echoed_ip(const Result<platform::HttpResponse>& answer);

struct TraceValues {
  std::optional<std::string> ip;
  std::optional<std::string> loc;
  std::optional<std::string> colo;
  bool operator==(const TraceValues&) const = default;
};

// Lines end at LF (a CR just before it is dropped); each splits at its first "="; lines without
// "=" are ignored; the later of repeated keys wins.
TraceValues parse_trace(std::string_view body);

// One of CN, HK, MO, RU, BY, KP, IR, SY, CU (case-sensitive).
bool is_restricted_region(std::string_view loc);

HealthProbe egress_verdict(const CheckupBasis& basis, const std::optional<std::string>& address);
// `values` receives the trace's raw values when the request succeeded with a 2xx status.
HealthProbe trace_verdict(const CheckupBasis& basis, const Result<platform::HttpResponse>& answer,
                          const std::optional<std::string>& detected_ipv4, TraceValues& values);
HealthProbe ipv6_verdict(const Result<platform::HttpResponse>& answer);
HealthProbe killswitch_verdict(const HealthCheckInput& input);

// "fail" if any probe failed, else "warn" if any warned, else "pass".
std::string overall_status(const std::vector<HealthProbe>& probes);

}  // namespace quillon
