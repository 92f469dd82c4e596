#include "hostnet/env_guard_lookup.h"

#include <gtest/gtest.h>

#include "tests/support/testhost/loopback_http_server.h"
#include "tests/support/testhost/loopback_proxies.h"
#include "platform/outside_services_stand_in.h"

namespace quillon {
namespace {

using tests::StubResponse;

TEST(LookupCandidates, OnlyPublicIpv4LiteralsAreLookedUp) {
  for (const char* host : {"8.8.8.8", "1.2.3.4", "100.64.0.1", "172.15.255.255", "172.32.0.1", "192.0.3.1",
                           "198.51.101.1", "203.0.114.1", "169.255.0.1", "0.0.0.1", "255.255.255.255"})
    EXPECT_TRUE(is_public_ipv4_literal(host)) << host;
  // First come private, loopback, link-local and documentation addresses, then text that is not
  // exactly four plain decimal numbers up to 255. A leading zero, a port or a trailing blank is
  // enough to refuse; the lookup accepts a padded host, so trimming has to happen before this
  // check.
  for (
      const char* host :
      {"0.0.0.0",     "10.1.2.3",  "127.0.0.1",    "127.255.255.254", "169.254.10.10",   "172.16.0.1", "172.31.255.255",
       "192.168.1.1", "192.0.2.5", "198.51.100.7", "203.0.113.9",     "isp.example.net", "",           "1.2.3",
       "1.2.3.4.5",   "1.2.3.256", "01.2.3.4",     "1.2.3.4 ",        "1.2.3.-4",        "::1",        "2001:db8::1",
       "1.2.3.4:80",  "0x8.8.8.8"})
    EXPECT_FALSE(is_public_ipv4_literal(host)) << host;
}

// An answer that arrived: status 200 and no transport error, which is what the third value holds.
platform::HttpResponse ok(std::string body) { return {200, std::move(body), std::nullopt}; }

TEST(GeoAnswers, PrimaryCountsOnlyWithSuccessAndAValidZoneId) {
  struct Case {
    Result<platform::HttpResponse> answer;
    std::optional<std::string> zone;
  };
  // The success flag must be the JSON value true, not the text "true". Blanks around the zone are
  // trimmed, but a blank or ".." inside it, or a single word such as UTC, makes it invalid. A good
  // body does not help when the status is 503.
  const Case cases[] = {
      {ok(R"({"success":true,"timezone":{"id":"Asia/Tokyo"}})"), "Asia/Tokyo"},
      {ok(R"({"success":true,"timezone":{"id":" Asia/Tokyo "}})"), "Asia/Tokyo"},
      {ok(R"({"success":"true","timezone":{"id":"Asia/Tokyo"}})"), std::nullopt},
      {ok(R"({"success":false,"timezone":{"id":"Asia/Tokyo"}})"), std::nullopt},
      {ok(R"({"timezone":{"id":"Asia/Tokyo"}})"), std::nullopt},
      {ok(R"({"success":true,"timezone":"Asia/Tokyo"})"), std::nullopt},
      {ok(R"({"success":true,"timezone":{"id":7}})"), std::nullopt},
      {ok(R"({"success":true,"timezone":{"id":"Asia/../Tokyo"}})"), std::nullopt},
      {ok(R"({"success":true,"timezone":{"id":"Asia/New York"}})"), std::nullopt},
      {ok(R"({"success":true,"timezone":{"id":"UTC"}})"), std::nullopt},
      {ok("<html>busy</html>"), std::nullopt},
      {platform::HttpResponse{503, R"({"success":true,"timezone":{"id":"Asia/Tokyo"}})", std::nullopt}, std::nullopt},
      {platform::HttpResponse{200, "", "connection reset"}, std::nullopt},
      {fail("Connection refused"), std::nullopt},
  };
  // An answer that is itself an error has no body to print, so the message takes the error text
  // instead.
  for (const auto& c : cases)
    EXPECT_EQ(primary_geo_zone(c.answer), c.zone) << (c.answer ? c.answer->body : c.answer.error());
}

TEST(GeoAnswers, SecondaryCountsOnlyWithStatusSuccessAndAValidZone) {
  struct Case {
    std::string body;
    std::optional<std::string> zone;
  };
  // This service says success as text, so the value true does not count here, and its zone is a
  // plain string, not an object with an id. The \n sits in a raw string, so the JSON parser turns
  // it into a line break, which is then trimmed.
  const Case cases[] = {
      {R"({"status":"success","timezone":"Europe/Berlin"})", "Europe/Berlin"},
      {R"({"status":"success","timezone":"Europe/Berlin\n"})", "Europe/Berlin"},
      {R"({"status":"fail","timezone":"Europe/Berlin"})", std::nullopt},
      {R"({"status":true,"timezone":"Europe/Berlin"})", std::nullopt},
      {R"({"status":"success","timezone":{"id":"Europe/Berlin"}})", std::nullopt},
      {R"({"status":"success","timezone":"Berlin"})", std::nullopt},
      {R"({"status":"success"})", std::nullopt},
      {"[]", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(secondary_geo_zone(ok(c.body)), c.zone) << c.body;
}

TEST(LookupClient, GoesThroughALocalProxyVpnOnly) {
  struct Case {
    std::optional<LocalVpnConfig> vpn;
    std::optional<std::string> proxy;
  };
  // The blanks around the host must not reach the proxy address. The expected scheme is socks5h,
  // which leaves resolving host names to the proxy.
  LocalVpnConfig socks{LocalVpnKind::local_proxy, ProxyProtocol::socks5, " 127.0.0.1 ", 7891, {}, {}};
  LocalVpnConfig http{LocalVpnKind::local_proxy, ProxyProtocol::http, "127.0.0.1", 7890, {}, {}};
  LocalVpnConfig tun{LocalVpnKind::tun_passthrough, ProxyProtocol::socks5, "127.0.0.1", 7891, {}, {}};
  // A local proxy with port 0 or an impossible host name gives a client without a proxy, not an
  // error, so its requests would go out directly.
  LocalVpnConfig no_port{LocalVpnKind::local_proxy, ProxyProtocol::socks5, "127.0.0.1", 0, {}, {}};
  LocalVpnConfig bad_host{LocalVpnKind::local_proxy, ProxyProtocol::socks5, "bad host", 7891, {}, {}};
  const Case cases[] = {
      {std::nullopt, std::nullopt},    {socks, "socks5h://127.0.0.1:7891"},
      {http, "http://127.0.0.1:7890"}, {tun, std::nullopt},
      {no_port, std::nullopt},         {bad_host, std::nullopt},
  };
  for (const auto& c : cases) {
    const platform::HttpClient client = lookup_client(c.vpn);
    EXPECT_EQ(client.proxy, c.proxy);
    EXPECT_EQ(client.user_agent, "quillon/0.3.0");
    EXPECT_EQ(client.total_timeout, std::chrono::seconds(4));
  }
}

class ZoneLookupTest : public ::testing::Test {
 protected:
  tests::NoProxyEnvironment no_proxy_;
  tests::LoopbackHttpServer server_{tests::route_by_prefix({})};
  OutsideServices outside_ = outside_services_at(server_.base_url());

  // Replaces the whole routing table, so nothing from an earlier case stays reachable. Recorded
  // requests are not cleared here.
  void answer(StubResponse primary, StubResponse secondary) {
    server_.set_handler(tests::route_by_prefix({{"/geo1/", primary}, {"/geo2/", secondary}}));
  }
  std::vector<std::pair<std::string, std::string>> seen() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& request : server_.requests()) out.emplace_back(request.path, request.peer);
    return out;
  }
};

// Each answer has the shape of one service and cannot stand in for the other: kBerlin has no
// success key, so it would not count as a first answer.
const StubResponse kTokyo{200, R"({"success":true,"timezone":{"id":"Asia/Tokyo"}})"};
const StubResponse kBerlin{200, R"({"status":"success","timezone":"Europe/Berlin"})"};
const StubResponse kPrimaryFails{200, R"({"success":false,"message":"reserved range"})"};
const StubResponse kSecondaryFails{200, R"({"status":"fail"})"};

TEST_F(ZoneLookupTest, HostsThatAreNotPublicIpv4LiteralsSendNoRequest) {
  // Both services would answer with a zone, so the fallback below can come only from not asking
  // them. The record is not cleared between hosts, so the final check covers the whole loop.
  answer(kTokyo, kBerlin);
  for (const char* host : {"isp.example.net", "192.168.1.20", "10.0.0.1", "", "  "}) {
    EXPECT_EQ(lookup_isp_time_zone(outside_, host, std::nullopt), "America/Los_Angeles") << host;
  }
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(ZoneLookupTest, FirstServiceThenSecondThenFallback) {
  struct Case {
    const char* what;
    StubResponse primary, secondary;
    const char* zone;
    size_t requests;
  };
  const StubResponse invalid_zone{200, R"({"success":true,"timezone":{"id":"Asia/Tok yo"}})"};
  const StubResponse error_page{502, R"({"success":true,"timezone":{"id":"Asia/Tokyo"}})"};
  // The request count shows where the lookup stopped: 1 when the first answer counts, 2 when the
  // second is needed. When neither counts, two runs of two requests make 4.
  const Case cases[] = {
      {"first counts", kTokyo, kBerlin, "Asia/Tokyo", 1},
      {"first fails its check", kPrimaryFails, kBerlin, "Europe/Berlin", 2},
      {"first has an invalid zone", invalid_zone, kBerlin, "Europe/Berlin", 2},
      {"first answers an error page", error_page, kBerlin, "Europe/Berlin", 2},
      {"both fail", kPrimaryFails, kSecondaryFails, "America/Los_Angeles", 4},  // a second, direct run
  };
  for (const auto& c : cases) {
    answer(c.primary, c.secondary);
    server_.clear_requests();
    // A VPN of this kind gives lookup_client no proxy, so both runs reach the server directly. The
    // host in the call below is padded on purpose and must still be looked up.
    const LocalVpnConfig tun{LocalVpnKind::tun_passthrough, ProxyProtocol::socks5, "127.0.0.1", 0, {}, {}};
    EXPECT_EQ(lookup_isp_time_zone(outside_, " 8.8.8.8 ", tun), c.zone) << c.what;
    EXPECT_EQ(server_.requests().size(), c.requests) << c.what;
  }
  // Runs once more without a VPN, to look at the requests themselves. The first service fails and
  // the second answers, so both paths appear in order.
  answer(kPrimaryFails, kBerlin);
  server_.clear_requests();
  lookup_isp_time_zone(outside_, "8.8.8.8", std::nullopt);
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/geo1/8.8.8.8");
  EXPECT_EQ(requests[1].path, "/geo2/json/8.8.8.8?fields=status,timezone");
  EXPECT_EQ(requests[0].headers.at("user-agent"), "quillon/0.3.0");
}

// The local VPN's proxy carries the first run (a real SOCKS5 or HTTP proxy); the direct run follows
// only when it has no result.
TEST_F(ZoneLookupTest, AskedThroughTheLocalVpnThenDirectly) {
  tests::MicroSocks socks;
  tests::TinyProxy http;
  const LocalVpnConfig via_socks{LocalVpnKind::local_proxy, ProxyProtocol::socks5, "127.0.0.1", socks.port(), {}, {}};
  const LocalVpnConfig via_http{LocalVpnKind::local_proxy, ProxyProtocol::http, "127.0.0.1", http.port(), {}, {}};
  // Nothing is expected to listen on this port, so the proxied run fails to connect and leaves no
  // request at the server.
  const LocalVpnConfig dead{
      LocalVpnKind::local_proxy, ProxyProtocol::socks5, "127.0.0.1", tests::free_loopback_port(), {}, {}};
  using Seen = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* what;
    LocalVpnConfig vpn;
    StubResponse primary;
    const char* zone;
    Seen seen;
  };
  const Case cases[] = {
      {"socks5 proxy answers", via_socks, kTokyo, "Asia/Tokyo", {{"/geo1/8.8.8.8", "127.0.0.2"}}},
      {"http proxy answers", via_http, kTokyo, "Asia/Tokyo", {{"/geo1/8.8.8.8", "127.0.0.3"}}},
      {"dead proxy, then direct", dead, kTokyo, "Asia/Tokyo", {{"/geo1/8.8.8.8", "127.0.0.1"}}},
      {"nothing counts",
       via_socks,
       kPrimaryFails,
       "America/Los_Angeles",
       {{"/geo1/8.8.8.8", "127.0.0.2"},
        {"/geo2/json/8.8.8.8?fields=status,timezone", "127.0.0.2"},
        {"/geo1/8.8.8.8", "127.0.0.1"},
        {"/geo2/json/8.8.8.8?fields=status,timezone", "127.0.0.1"}}},
  };
  for (const auto& c : cases) {
    // The second service fails in each case here, so a zone other than the fallback must come from
    // the first.
    answer(c.primary, kSecondaryFails);
    server_.clear_requests();
    EXPECT_EQ(lookup_isp_time_zone(outside_, "8.8.8.8", c.vpn), c.zone) << c.what;
    EXPECT_EQ(seen(), c.seen) << c.what;
  }
}

}  // namespace
}  // namespace quillon
