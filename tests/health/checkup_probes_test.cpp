#include "health/checkup_probes.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

TEST(TraceParsing, ReadsLinesAsTheTraceEndpointWritesThem) {
  struct Case {
    const char* name;
    std::string body;
    TraceValues expected;
  };
  // Expected values are in the order ip, loc, colo. A line splits at its first '=', so
  // "colo=LAX=2" gives "LAX=2". Spaces stay part of the key and the value: " ip " is not the key
  // "ip", while "loc= US" gives " US". A key with nothing after '=' yields an empty string, which
  // differs from the std::nullopt of a missing key.
  const Case cases[] = {
      {"lf lines", "fl=1\nip=203.0.113.7\nloc=US\ncolo=LAX\n", {"203.0.113.7", "US", "LAX"}},
      {"cr lf lines", "ip=203.0.113.7\r\nloc=US\r\ncolo=LAX\r\n", {"203.0.113.7", "US", "LAX"}},
      {"last line without lf", "ip=203.0.113.7\nloc=US\ncolo=LAX", {"203.0.113.7", "US", "LAX"}},
      {"value holding '='", "ip=203.0.113.7\ncolo=LAX=2\n", {"203.0.113.7", std::nullopt, "LAX=2"}},
      {"later key wins", "loc=US\nloc=CN\n", {std::nullopt, "CN", std::nullopt}},
      {"lines without '=' ignored", "garbage\nloc=US\n\n", {std::nullopt, "US", std::nullopt}},
      {"nothing trimmed", " ip = 1.2.3.4 \nloc= US\n", {std::nullopt, " US", std::nullopt}},
      {"empty value", "ip=\n", {"", std::nullopt, std::nullopt}},
      {"empty body", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_trace(c.body), c.expected) << c.name;
}

TEST(TraceParsing, RestrictedRegionsAreExactTwoLetterUpperCaseCodes) {
  for (const char* loc : {"CN", "HK", "MO", "RU", "BY", "KP", "IR", "SY", "CU"})
    EXPECT_TRUE(is_restricted_region(loc)) << loc;
  // No case folding, trimming or prefix match: "CN " and "CHN" do not count as "CN".
  for (const char* loc : {"cn", "Cn", "CHN", "US", "", "C", "CN ", "UNKNOWN"})
    EXPECT_FALSE(is_restricted_region(loc)) << loc;
}

TEST(CheckupBasis, AddressLiteralsAreTakenAsWritten) {
  for (const char* text : {"203.0.113.7", "2001:db8::1", "::1", "0.0.0.0"})
    EXPECT_TRUE(is_ip_address_literal(text)) << text;
  // Host names, padded text, octets above 255, leading zeros and IPv6 zone suffixes are all
  // refused, so such text is not compared as an address.
  for (const char* text :
       {"isp.example.net", " 203.0.113.7", "203.0.113.7 ", "203.0.113", "1.2.3.256", "01.2.3.4", "fe80::1%eth0", ""})
    EXPECT_FALSE(is_ip_address_literal(text)) << text;
}

TEST(KillswitchVerdict, FollowsSafeModeThenTheTakeover) {
  struct Case {
    bool safe_mode;
    bool system_proxy_active;
    std::optional<std::uint16_t> port;
    bool followed;
    const char* name;
    const char* status;
    const char* terminals = "on";
    const char* named = nullptr;  // a phrase the detail must hold
  };
  const Case cases[] = {
      {true, true, 17890, true, "本机系统防护状态", "warn"},
      {false, true, 17890, true, "本机系统代理护盾接管", "pass"},
      {false, true, 17890, false, "本机系统代理护盾接管", "warn"},
      {false, true, std::nullopt, true, "本机系统代理护盾接管", "warn"},
      {false, false, 17890, true, "本机系统代理护盾接管", "warn"},
      {false, true, 17890, true, "本机系统代理护盾接管", "warn", "failed", "终端与 Claude Code 未能跟随护盾"},
      {false, true, 17890, true, "本机系统代理护盾接管", "pass", "off", "终端与 Claude Code 跟随护盾已关闭"},
  };
  for (const auto& c : cases) {
    HealthCheckInput input;
    input.safe_mode = c.safe_mode;
    input.system_proxy_active = c.system_proxy_active;
    input.proxy_port = c.port;
    input.system_proxy_followed = c.followed;
    input.terminal_proxy = c.terminals;
    const HealthProbe probe = killswitch_verdict(input);
    if (c.named) {
      EXPECT_NE(probe.detail.find(c.named), std::string::npos) << probe.detail;
    }
    EXPECT_EQ(probe.id, "killswitch");
    EXPECT_EQ(probe.name, c.name);
    EXPECT_EQ(probe.status, c.status);
    EXPECT_EQ(probe.latency_ms, std::nullopt);
  }
  HealthCheckInput off;
  EXPECT_EQ(killswitch_verdict(off).detail,
            "护盾尚未开启（或系统代理未指向 127.0.0.1:17890）；请前往「防泄漏护盾」点击开启护盾。");
  HealthCheckInput unfollowed;
  unfollowed.proxy_port = 17890;
  unfollowed.system_proxy_active = true;
  unfollowed.system_proxy_followed = false;
  EXPECT_NE(killswitch_verdict(unfollowed).detail.find("HTTPS_PROXY=127.0.0.1:17890"), std::string::npos);
  off.safe_mode = true;
  EXPECT_EQ(killswitch_verdict(off).detail, "Safe Mode（宿主机保护已启用）：仅只读运行，未修改宿主机代理与防火墙。");
}

TEST(OverallVerdict, IsTheWorstStatusWhateverItsPlace) {
  struct Case {
    std::vector<const char*> statuses;
    const char* overall;
  };
  // fail outranks warn and warn outranks pass; the worst one is placed first, in the middle and
  // last, so neither a first-wins nor a last-wins rule would get through.
  const Case cases[] = {
      {{"pass", "pass", "pass", "pass"}, "pass"}, {{"pass", "pass", "pass", "warn"}, "warn"},
      {{"fail", "pass", "pass", "pass"}, "fail"}, {{"warn", "pass", "fail", "warn"}, "fail"},
      {{"pass", "warn", "pass", "pass"}, "warn"},
  };
  for (const auto& c : cases) {
    std::vector<HealthProbe> probes;
    for (const char* status : c.statuses) probes.push_back({"id", "name", status, "detail", 1});
    EXPECT_EQ(overall_status(probes), c.overall);
  }
}

TEST(HttpReasonPhrase, StandardPhrasesAndUnknownCodes) {
  EXPECT_EQ(platform::http_reason_phrase(404), "Not Found");
  EXPECT_EQ(platform::http_reason_phrase(503), "Service Unavailable");
  EXPECT_EQ(platform::http_reason_phrase(301), "Moved Permanently");
  // Codes without a standard phrase get a fixed placeholder instead of an empty string.
  EXPECT_EQ(platform::http_reason_phrase(599), "<unknown status code>");
  EXPECT_EQ(platform::http_reason_phrase(0), "<unknown status code>");
}

}  // namespace
}  // namespace quillon
