#include "health/checkup.h"

#include <gtest/gtest.h>

#include <regex>

#include "tests/health/checkup_harness.h"
#include "tests/support/testhost/loopback_proxies.h"

namespace quillon {
namespace {

using tests::LoopbackHttpServer;
using tests::StubResponse;

class CheckupTest : public ::testing::Test {
 protected:
  tests::NoProxyEnvironment no_proxy_;
  LoopbackHttpServer server_{tests::route_by_prefix(tests::healthy_routes())};
  OutsideServices outside_ = outside_services_at(server_.base_url());

  // Each call starts again from the healthy routes, so a replacement made by an earlier table row
  // does not carry over and only the given prefix differs.
  void answer(const std::string& prefix, StubResponse response) {
    auto routes = tests::healthy_routes();
    routes[prefix] = std::move(response);
    server_.set_handler(tests::route_by_prefix(routes));
  }

  HealthReport run(const HealthCheckInput& input) {
    auto report = tests::run_checkup_now(outside_, input);
    // error() is evaluated only when the expectation fails, because gtest skips the streamed part
    // on success.
    EXPECT_TRUE(report.has_value()) << report.error();
    // A failed run still gives the caller a report, so the test goes on after recording the
    // failure. probe_of aborts the process if the id it wants is not in it.
    return report.value_or(HealthReport{});
  }
};

// Leaves the proxy port at its default. isp_chained chooses the label used in the messages: 静态 ISP
// 落地 IP when true, 目标出口 IP when false.
HealthCheckInput expecting(std::optional<std::string> expected, bool isp_chained) {
  HealthCheckInput input;
  input.expected = std::move(expected);
  input.isp_chained = isp_chained;
  return input;
}

TEST_F(CheckupTest, EgressVerdictFollowsTheFirstRowThatApplies) {
  struct Case {
    const char* what;
    StubResponse echo;
    std::optional<std::string> expected;
    bool isp_chained;
    const char* name;
    const char* status;
    const char* detail;
  };
  const StubResponse echo{200, R"({"ip":"203.0.113.7"})"};
  const char* kNoAddress =
      "无法经静态 ISP 访问 api.ipify.org：请检查本机 VPN 是否开启、ISP 协议（HTTP/SOCKS5）及账号密码是否正确";
  const Case cases[] = {
      {"non-JSON body",
       {200, "203.0.113.7", "text/plain"},
       "203.0.113.7",
       true,
       "默认 IPv4 出口检测",
       "fail",
       kNoAddress},
      {"ip not a string", {200, R"({"ip":7})"}, "203.0.113.7", true, "默认 IPv4 出口检测", "fail", kNoAddress},
      {"no expected address", echo, std::nullopt, false, "默认 IPv4 出口检测", "warn",
       "当前出口 IP 为 203.0.113.7（尚未配置目标静态 ISP 进行比对）"},
      {"status code not examined",
       {500, R"({"ip":"203.0.113.7"})"},
       std::nullopt,
       false,
       "默认 IPv4 出口检测",
       "warn",
       "当前出口 IP 为 203.0.113.7（尚未配置目标静态 ISP 进行比对）"},
      {"landing address matches", echo, "203.0.113.7", true, "默认 IPv4 出口锁定 (静态 ISP 落地 IP)", "pass",
       "出口 IP (203.0.113.7) 与预期的 静态 ISP 落地 IP 完全一致"},
      {"relay address matches", echo, "203.0.113.7", false, "默认 IPv4 出口锁定 (目标出口 IP)", "pass",
       "出口 IP (203.0.113.7) 与预期的 目标出口 IP 完全一致"},
      {"landing host name, chained", echo, "isp.example.net", true, "静态 ISP 域名入口出口校验", "pass",
       "已通过静态 ISP 主机 (isp.example.net) 成功出站，实测落地 IP 为 203.0.113.7"},
      {"address differs", echo, "198.51.100.1", true, "默认 IPv4 出口锁定 (静态 ISP 落地 IP)", "fail",
       "出口漂移！当前出口 203.0.113.7 ≠ 预期 静态 ISP 落地 IP (198.51.100.1)，请确认护盾已开启且 ISP 协议 "
       "(HTTP/SOCKS5) 与账号密码正确"},
      {"host name without chaining", echo, "relay.example.net", false, "默认 IPv4 出口锁定 (目标出口 IP)", "fail",
       "出口漂移！当前出口 203.0.113.7 ≠ 预期 目标出口 IP (relay.example.net)，请确认护盾已开启且 ISP 协议 "
       "(HTTP/SOCKS5) 与账号密码正确"},
  };
  for (const auto& c : cases) {
    // Only the echo answer varies here; the trace and IPv6 routes stay healthy, and their verdicts
    // are not looked at.
    answer("/ipv4", c.echo);
    const HealthReport report = run(expecting(c.expected, c.isp_chained));
    const HealthProbe& probe = tests::probe_of(report, "egress_ipv4");
    EXPECT_EQ(probe.name, c.name) << c.what;
    EXPECT_EQ(probe.status, c.status) << c.what;
    EXPECT_EQ(probe.detail, c.detail) << c.what;
  }
}

TEST_F(CheckupTest, TraceVerdictJudgesRegionThenAddress) {
  struct Case {
    const char* what;
    StubResponse trace;
    std::optional<std::string> expected;
    const char* status;
    const char* detail;
    std::optional<std::string> ip, loc, colo;
  };
  // Builds a 200 answer, so the rows that use it differ only in the trace body; the two error rows
  // spell out their own status code.
  const auto text = [](std::string body) { return StubResponse{200, std::move(body), "text/plain"}; };
  const Case cases[] = {
      {"clean", text("ip=203.0.113.7\nloc=US\ncolo=LAX\n"), "203.0.113.7", "pass",
       "claude.ai Trace 正常：IP=203.0.113.7 | 地区=US | 节点=LAX", "203.0.113.7", "US", "LAX"},
      {"restricted CN", text("ip=203.0.113.7\nloc=CN\ncolo=SJC\n"), "203.0.113.7", "fail",
       "危险！claude.ai 识别到受限地区 loc=CN (IP=203.0.113.7)", "203.0.113.7", "CN", "SJC"},
      {"lower-case cn is not restricted", text("ip=203.0.113.7\nloc=cn\ncolo=SJC\n"), "203.0.113.7", "pass",
       "claude.ai Trace 正常：IP=203.0.113.7 | 地区=cn | 节点=SJC", "203.0.113.7", "cn", "SJC"},
      {"CHN is not restricted", text("ip=203.0.113.7\nloc=CHN\n"), "203.0.113.7", "pass",
       "claude.ai Trace 正常：IP=203.0.113.7 | 地区=CHN | 节点=-", "203.0.113.7", "CHN", std::nullopt},
      {"HK fails though the address matches", text("ip=203.0.113.7\nloc=HK\ncolo=HKG\n"), "203.0.113.7", "fail",
       "危险！claude.ai 识别到受限地区 loc=HK (IP=203.0.113.7)", "203.0.113.7", "HK", "HKG"},
      {"no ip line", text("loc=US\ncolo=LAX\n"), "203.0.113.7", "fail",
       "Cloudflare 出口 (UNKNOWN, loc=US) 与预期 静态 ISP 落地 IP 不一致，疑似分流泄漏！", std::nullopt, "US", "LAX"},
      {"CR LF lines", text("ip=203.0.113.7\r\nloc=US\r\ncolo=LAX\r\n"), "203.0.113.7", "pass",
       "claude.ai Trace 正常：IP=203.0.113.7 | 地区=US | 节点=LAX", "203.0.113.7", "US", "LAX"},
      {"value holding '='", text("ip=203.0.113.7\nloc=US\ncolo=LAX=2\n"), "203.0.113.7", "pass",
       "claude.ai Trace 正常：IP=203.0.113.7 | 地区=US | 节点=LAX=2", "203.0.113.7", "US", "LAX=2"},
      {"other address", text("ip=198.51.100.1\nloc=US\ncolo=LAX\n"), "203.0.113.7", "fail",
       "Cloudflare 出口 (198.51.100.1, loc=US) 与预期 静态 ISP 落地 IP 不一致，疑似分流泄漏！", "198.51.100.1", "US",
       "LAX"},
      {"error page",
       {503, "busy", "text/plain"},
       "203.0.113.7",
       "warn",
       "claude.ai/cdn-cgi/trace 返回 HTTP 503 Service Unavailable",
       std::nullopt,
       std::nullopt,
       std::nullopt},
      {"code without a phrase",
       {599, "ip=203.0.113.7\n", "text/plain"},
       "203.0.113.7",
       "warn",
       "claude.ai/cdn-cgi/trace 返回 HTTP 599 <unknown status code>",
       std::nullopt,
       std::nullopt,
       std::nullopt},
  };
  for (const auto& c : cases) {
    answer("/cdn-cgi/trace", c.trace);
    // Chained throughout, which is why the mismatch messages name 静态 ISP 落地 IP.
    const HealthReport report = run(expecting(c.expected, true));
    const HealthProbe& probe = tests::probe_of(report, "claude_trace");
    EXPECT_EQ(probe.name, "Claude / Cloudflare 出口与地区校验") << c.what;
    EXPECT_EQ(probe.status, c.status) << c.what;
    EXPECT_EQ(probe.detail, c.detail) << c.what;
    // The report keeps absent values as std::nullopt; UNKNOWN and "-" appear only in the text. The
    // CHN row, which has no colo line, shows "-" in the detail while cloudflare_colo is empty.
    EXPECT_EQ(report.cloudflare_ip, c.ip) << c.what;
    EXPECT_EQ(report.cloudflare_loc, c.loc) << c.what;
    EXPECT_EQ(report.cloudflare_colo, c.colo) << c.what;
  }
}

TEST_F(CheckupTest, TraceWithoutExpectedAddressComparesWithTheDetectedOne) {
  struct Case {
    std::optional<std::string> expected;
    StubResponse echo;
    const char* trace;
    const char* status;
    const char* detail;
  };
  const StubResponse echo{200, R"({"ip":"203.0.113.7"})"};
  const Case cases[] = {
      {std::nullopt, echo, "ip=203.0.113.7\nloc=US\n", "pass",
       "claude.ai Trace 正常：IP=203.0.113.7 | 地区=US | 节点=-"},
      {std::nullopt, echo, "ip=198.51.100.1\nloc=US\n", "fail",
       "Cloudflare 出口 (198.51.100.1, loc=US) 与预期 目标出口 IP 不一致，疑似分流泄漏！"},
      {std::nullopt, echo, "loc=US\n", "fail",
       "Cloudflare 出口 (UNKNOWN, loc=US) 与预期 目标出口 IP 不一致，疑似分流泄漏！"},
      {"isp.example.net", echo, "ip=198.51.100.1\nloc=US\n", "fail",
       "Cloudflare 出口 (198.51.100.1, loc=US) 与预期 目标出口 IP 不一致，疑似分流泄漏！"},
      // Nothing to compare with: no expected address and no detected one.
      {std::nullopt,
       {200, "down", "text/plain"},
       "loc=US\n",
       "pass",
       "claude.ai Trace 正常：IP=UNKNOWN | 地区=US | 节点=-"},
  };
  for (const auto& c : cases) {
    // Two routes change at once, which answer() cannot do: a second call would put the first route
    // back to its healthy answer.
    auto routes = tests::healthy_routes();
    routes["/ipv4"] = c.echo;
    routes["/cdn-cgi/trace"] = {200, c.trace, "text/plain"};
    server_.set_handler(tests::route_by_prefix(routes));
    const HealthReport report = run(expecting(c.expected, false));
    EXPECT_EQ(tests::probe_of(report, "claude_trace").status, c.status) << c.trace;
    EXPECT_EQ(tests::probe_of(report, "claude_trace").detail, c.detail) << c.trace;
  }
}

TEST_F(CheckupTest, UnreachableServicesBecomeVerdictsNotErrors) {
  // Loopback port 9 takes the place of the server, and the test counts on nothing listening there,
  // so each of the three requests fails to connect.
  outside_.ai_trace_url = "http://127.0.0.1:9/cdn-cgi/trace";
  outside_.ipv4_echo_url = "http://127.0.0.1:9/ipv4";
  outside_.ipv6_echo_url = "http://127.0.0.1:9/ipv6";
  const HealthReport report = run(expecting("203.0.113.7", true));
  EXPECT_EQ(tests::probe_of(report, "egress_ipv4").status, "fail");
  const HealthProbe& trace = tests::probe_of(report, "claude_trace");
  EXPECT_EQ(trace.status, "fail");
  EXPECT_TRUE(trace.detail.starts_with("无法连接 claude.ai Trace：")) << trace.detail;
  // The text must be longer than its fixed prefix, so that the cause of the failure follows it.
  EXPECT_GT(trace.detail.size(), std::string("无法连接 claude.ai Trace：").size());
  // Being unable to connect over IPv6 is the wanted state, so the same failure that fails the
  // other two probes passes this one.
  EXPECT_EQ(tests::probe_of(report, "ipv6_leak").status, "pass");
  EXPECT_EQ(report.overall, "fail");
  EXPECT_EQ(report.detected_ipv4, std::nullopt);
}

TEST_F(CheckupTest, Ipv6ProbeWarnsOnlyForASuccessfulAnswer) {
  const char* kPass = "无公网 IPv6 直连出站（已杜绝运营商 IPv6 定位泄漏）";
  struct Case {
    const char* what;
    StubResponse echo;
    const char* status;
    const char* detail;
  };
  // The status code decides and the body only supplies the address to show. A 404 that contains an
  // address still passes, while a 200 whose body has no readable ip still warns, with "unknown" in
  // place of the address.
  const Case cases[] = {
      {"404", {404, R"({"ip":"2001:db8::1"})"}, "pass", kPass},
      {"500", {500, "oops", "text/plain"}, "pass", kPass},
      {"200 with an address",
       {200, R"({"ip":"2001:db8::1"})"},
       "warn",
       "检测到公网 IPv6 出站 (2001:db8::1)；开启防泄漏护盾后将强制禁用 IPv6 出口"},
      {"200 not JSON",
       {200, "<html>hello</html>", "text/html"},
       "warn",
       "检测到公网 IPv6 出站 (unknown)；开启防泄漏护盾后将强制禁用 IPv6 出口"},
      {"200 without ip",
       {200, R"({"address":"2001:db8::1"})"},
       "warn",
       "检测到公网 IPv6 出站 (unknown)；开启防泄漏护盾后将强制禁用 IPv6 出口"},
  };
  for (const auto& c : cases) {
    answer("/ipv6", c.echo);
    const HealthReport report = run(HealthCheckInput{});
    const HealthProbe& probe = tests::probe_of(report, "ipv6_leak");
    EXPECT_EQ(probe.name, "IPv6 静默泄漏检测") << c.what;
    EXPECT_EQ(probe.status, c.status) << c.what;
    EXPECT_EQ(probe.detail, c.detail) << c.what;
  }
}

// A head that comes later than the 4-second bound (though within the client's 12 seconds) is cut:
// the probe passes. A head that comes at once is read to its end even when the body is slow.
TEST_F(CheckupTest, Ipv6BoundCoversTheResponseHeadOnly) {
  StubResponse slow_head{200, R"({"ip":"2001:db8::1"})"};
  // Seven seconds lies between the two limits, so the pass must come from the 4-second bound and
  // not from the client's own timeout.
  slow_head.head_delay = std::chrono::seconds(7);
  answer("/ipv6", slow_head);
  EXPECT_EQ(tests::probe_of(run(HealthCheckInput{}), "ipv6_leak").status, "pass");

  StubResponse slow_body{200, R"({"ip":"2001:db8::1"})"};
  // Five seconds is past the 4-second bound but inside the 12 seconds of the whole request. If the
  // bound covered the body too, this probe would pass instead of warning.
  slow_body.body_delay = std::chrono::seconds(5);
  answer("/ipv6", slow_body);
  // Kept in a variable because probe_of returns a reference into the report, which is used over
  // several statements; the one-line check above can use a temporary.
  const HealthReport report = run(HealthCheckInput{});
  const HealthProbe& probe = tests::probe_of(report, "ipv6_leak");
  EXPECT_EQ(probe.status, "warn");
  EXPECT_EQ(probe.detail, "检测到公网 IPv6 出站 (2001:db8::1)；开启防泄漏护盾后将强制禁用 IPv6 出口");
}

TEST_F(CheckupTest, SafeModeChangesOnlyTheKillswitch) {
  HealthCheckInput input = expecting("203.0.113.7", true);
  input.system_proxy_active = true;
  input.proxy_port = std::nullopt;
  const HealthReport normal = run(input);
  input.safe_mode = true;
  const HealthReport safe = run(input);
  ASSERT_EQ(normal.probes.size(), 4u);
  ASSERT_EQ(safe.probes.size(), 4u);
  // Latency is left out of the comparison, since it is measured anew in each run.
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(safe.probes[i].id, normal.probes[i].id);
    EXPECT_EQ(safe.probes[i].status, normal.probes[i].status);
    EXPECT_EQ(safe.probes[i].detail, normal.probes[i].detail);
  }
  EXPECT_EQ(normal.probes[3].name, "本机系统代理护盾接管");
  EXPECT_EQ(safe.probes[3].name, "本机系统防护状态");
  EXPECT_EQ(safe.probes[3].id, "killswitch");
  // Both runs warn, but for different reasons: the first because no port is known, the second
  // because safe mode itself gives a warning. The other three probes pass in both.
  EXPECT_EQ(normal.overall, "warn");
  EXPECT_EQ(safe.overall, "warn");
}

TEST_F(CheckupTest, ReportCarriesTheInputsAndItsFixedShape) {
  HealthCheckInput input = expecting("203.0.113.7", true);
  input.relay = "198.51.100.20";
  const HealthReport report = run(input);
  EXPECT_EQ(report.overall, "warn");  // the shield is off
  EXPECT_EQ(report.detected_ipv4, "203.0.113.7");
  EXPECT_EQ(report.expected_server_ip, "203.0.113.7");
  EXPECT_EQ(report.relay_vps_ip, "198.51.100.20");
  EXPECT_TRUE(report.isp_chained);
  // The time must be written in UTC as +00:00, with no fraction or one of exactly 3, 6 or 9
  // digits.
  EXPECT_TRUE(std::regex_match(report.checked_at,
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")))
      << report.checked_at;

  const Json json = report;
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  // The order of the keys is checked as well as their names, so Json has to keep insertion order;
  // a sorted object would put cloudflare_colo second.
  EXPECT_EQ(keys, (std::vector<std::string>{"checked_at", "overall", "detected_ipv4", "cloudflare_ip", "cloudflare_loc",
                                            "cloudflare_colo", "expected_server_ip", "relay_vps_ip", "isp_chained",
                                            "probes"}));
  ASSERT_EQ(json["probes"].size(), 4u);
  // Positions matter too: the probes come in this order, and the safe mode test finds the
  // killswitch at index 3.
  const char* ids[] = {"egress_ipv4", "claude_trace", "ipv6_leak", "killswitch"};
  for (size_t i = 0; i < 4; ++i) {
    const Json& probe = json["probes"][i];
    EXPECT_EQ(probe["id"], ids[i]);
    std::vector<std::string> probe_keys;
    for (const auto& [key, value] : probe.items()) probe_keys.push_back(key);
    EXPECT_EQ(probe_keys, (std::vector<std::string>{"id", "name", "status", "detail", "latency_ms"}));
    // The three network probes carry a whole, non-negative latency. The killswitch makes no
    // request, so its key is present with a null value.
    if (i < 3)
      EXPECT_TRUE(probe["latency_ms"].is_number_integer() && probe["latency_ms"].get<std::int64_t>() >= 0);
    else
      EXPECT_TRUE(probe["latency_ms"].is_null());
  }
}

TEST_F(CheckupTest, RequestsGoOneByOneWithTheCheckupUserAgent) {
  run(HealthCheckInput{});
  const auto requests = server_.requests();
  // Four probes but three requests, as the killswitch sends none. gtest builds a new fixture for
  // each test, so the log holds this run alone.
  ASSERT_EQ(requests.size(), 3u);
  // The recorded path includes the query string, while the routes are matched by prefix, so
  // "/ipv4" answers this request.
  EXPECT_EQ(requests[0].path, "/ipv4?format=json");
  EXPECT_EQ(requests[1].path, "/cdn-cgi/trace");
  EXPECT_EQ(requests[2].path, "/ipv6?format=json");
  for (const auto& request : requests) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.headers.at("user-agent"), "quillon/0.2.0");
    EXPECT_EQ(request.peer, "127.0.0.1");  // no proxy: straight to the service
  }
}

// With a proxy port every request goes through the proxy standing in for the core.
TEST_F(CheckupTest, WithAProxyPortEveryRequestGoesThroughIt) {
  tests::TinyProxy proxy;
  HealthCheckInput input = expecting("203.0.113.7", true);
  // The same port that the killswitch verdict looks at also chooses the route of the requests.
  input.proxy_port = proxy.port();
  const HealthReport report = run(input);
  EXPECT_EQ(tests::probe_of(report, "egress_ipv4").status, "pass");
  EXPECT_EQ(tests::probe_of(report, "claude_trace").status, "pass");
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& request : requests) EXPECT_EQ(request.peer, proxy.outgoing()) << request.path;
}

TEST_F(CheckupTest, ClientFactoryUsesTheLoopbackProxyOfThePort) {
  // Only the settings are compared and the test sends no request, so nothing has to listen on this
  // port.
  auto with_port = make_checkup_client(17890);
  ASSERT_TRUE(with_port.has_value());
  EXPECT_EQ(with_port->proxy, "http://127.0.0.1:17890");
  EXPECT_EQ(with_port->user_agent, "quillon/0.2.0");
  // This is the limit for the whole request that the slow IPv6 test relies on: its delays of 7 and
  // 5 seconds both fit inside it.
  EXPECT_EQ(with_port->total_timeout, std::chrono::seconds(12));
  auto without = make_checkup_client(std::nullopt);
  ASSERT_TRUE(without.has_value());
  // No port means no explicit proxy, not a default loopback one.
  EXPECT_EQ(without->proxy, std::nullopt);
}

}  // namespace
}  // namespace quillon
