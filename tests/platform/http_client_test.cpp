/*
 * Drives platform::http_get against servers and proxies on the loopback interface, checking both
 * the response and, where the route or the number of requests matters, what the server recorded.
 * The tests cover the choice of proxy, the total and head time limits, the accepted URL schemes,
 * redirects, and the check of proxy addresses. Those that send requests first create a
 * NoProxyEnvironment, since proxy variables can change the route.
 */
#include "platform/http_client.h"

#include <gtest/gtest.h>

#include "tests/support/platform_support.h"
#include "tests/support/testhost/loopback_http_server.h"
#include "tests/support/testhost/loopback_proxies.h"

namespace quillon {
namespace {

using tests::LoopbackHttpServer;
using tests::StubResponse;

// The ten-second default is longer than the three-second delays used below, so a test that wants
// the total limit to strike must pass a shorter one.
platform::HttpClient client(std::optional<std::string> proxy = std::nullopt,
                            std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  return {"quillon-test", timeout, std::move(proxy)};
}

// Which way a plain-HTTP request leaves, told by the peer address the stand-in sees: 127.0.0.1
// directly, 127.0.0.3 through tinyproxy, 127.0.0.2 through microsocks.
TEST(HttpClientProxies, OwnProxyOrTheEnvironmentDecides) {
  tests::NoProxyEnvironment clean;
  tests::TinyProxy http_proxy;
  tests::MicroSocks socks_proxy;
  LoopbackHttpServer server(tests::route_by_prefix({{"/", {200, "ok", "text/plain"}}}));
  const std::string http_url = "http://127.0.0.1:" + std::to_string(http_proxy.port());
  const std::string socks_url = "socks5h://127.0.0.1:" + std::to_string(socks_proxy.port());

  struct Case {
    const char* what;
    std::optional<std::string> own_proxy;
    std::map<std::string, std::string> env;
    // The source address the server must see; it alone tells the three routes apart, as the
    // response is the same for each.
    const char* peer;
  };
  const Case cases[] = {
      {"nothing set", std::nullopt, {}, "127.0.0.1"},
      {"HTTP_PROXY", std::nullopt, {{"HTTP_PROXY", http_url}}, "127.0.0.3"},
      {"http_proxy", std::nullopt, {{"http_proxy", http_url}}, "127.0.0.3"},
      {"ALL_PROXY socks", std::nullopt, {{"ALL_PROXY", socks_url}}, "127.0.0.2"},
      {"HTTP_PROXY before ALL_PROXY", std::nullopt, {{"HTTP_PROXY", http_url}, {"ALL_PROXY", socks_url}}, "127.0.0.3"},
      {"NO_PROXY exempts the host", std::nullopt, {{"HTTP_PROXY", http_url}, {"NO_PROXY", "127.0.0.1"}}, "127.0.0.1"},
      {"no_proxy exempts the host", std::nullopt, {{"http_proxy", http_url}, {"no_proxy", "*"}}, "127.0.0.1"},
      // libcurl's guard against a proxy named by a CGI request's headers; on Windows, where names
      // ignore case, HTTP_PROXY is also http_proxy, so the guard cannot apply.
      {"HTTP_PROXY ignored inside a CGI request",
       std::nullopt,
       {{"HTTP_PROXY", http_url}, {"REQUEST_METHOD", "GET"}},
       tests::environment_names_ignore_case() ? "127.0.0.3" : "127.0.0.1"},
      {"own http proxy", http_url, {}, "127.0.0.3"},
      {"own socks5h proxy", socks_url, {}, "127.0.0.2"},
      {"own proxy over the environment", socks_url, {{"HTTP_PROXY", http_url}}, "127.0.0.2"},
      {"NO_PROXY does not bypass an own proxy", http_url, {{"NO_PROXY", "*"}, {"no_proxy", "127.0.0.1"}}, "127.0.0.3"},
  };
  for (const auto& c : cases) {
    // The vector lives for one pass of the loop, so the variables cover the request and their
    // guards end before the next case sets its own.
    std::vector<std::unique_ptr<tests::ScopedEnv>> env;
    for (const auto& [name, value] : c.env) env.push_back(std::make_unique<tests::ScopedEnv>(name, value));
    // One server serves all the cases; without this the check for a single request would count
    // those of earlier cases too.
    server.clear_requests();
    auto response = platform::http_get(client(c.own_proxy), server.base_url() + "/probe");
    ASSERT_TRUE(response.has_value()) << c.what << ": " << response.error();
    EXPECT_EQ(response->status, 200) << c.what;
    EXPECT_EQ(response->body, "ok") << c.what;
    const auto requests = server.requests();
    // Exactly one request must have arrived, which also makes the index below valid.
    ASSERT_EQ(requests.size(), 1u) << c.what;
    EXPECT_EQ(requests[0].peer, c.peer) << c.what;
    EXPECT_EQ(requests[0].headers.at("user-agent"), "quillon-test") << c.what;
  }
}

TEST(HttpClient, TimeOutsAndBrokenBodies) {
  tests::NoProxyEnvironment clean;
  StubResponse slow_head{200, "late"};
  // Three seconds lies between the one-second limits and the ten-second default, so the same delay
  // is too long under one and harmless under the other.
  slow_head.head_delay = std::chrono::seconds(3);
  StubResponse slow_body{200, "late body"};
  slow_body.body_delay = std::chrono::seconds(3);
  LoopbackHttpServer server(tests::route_by_prefix({{"/slow-head", slow_head}, {"/slow-body", slow_body}}));

  // The total time-out ends a request whose head is late: no response at all.
  auto late_head = platform::http_get(client(std::nullopt, std::chrono::seconds(1)), server.base_url() + "/slow-head");
  EXPECT_FALSE(late_head.has_value());

  // The head bound ends it as well, while a generous total time-out would have waited.
  auto bounded =
      platform::http_get(client(), server.base_url() + "/slow-head", {.head_timeout = std::chrono::seconds(1)});
  ASSERT_FALSE(bounded.has_value());
  // The text must name the response head, which shows that the head bound ended the request and
  // not some other failure.
  EXPECT_NE(bounded.error().find("response head"), std::string::npos) << bounded.error();

  // A head in time with a body cut by the total time-out: the status, and the body's failure.
  auto late_body = platform::http_get(client(std::nullopt, std::chrono::seconds(1)), server.base_url() + "/slow-body");
  ASSERT_TRUE(late_body.has_value()) << late_body.error();
  EXPECT_EQ(late_body->status, 200);
  EXPECT_TRUE(late_body->body.empty());
  // A late body does not turn the whole result into an error: the status is kept and body_error
  // tells of the failure, so a caller has to look at both.
  EXPECT_TRUE(late_body->body_error.has_value());

  // The head bound does not cover the body.
  auto body_after_head =
      platform::http_get(client(), server.base_url() + "/slow-body", {.head_timeout = std::chrono::seconds(1)});
  // The head comes within its one second, and the body after about three still fits in the total
  // of ten.
  ASSERT_TRUE(body_after_head.has_value()) << body_after_head.error();
  EXPECT_EQ(body_after_head->body, "late body");

  // This counts on nothing listening on port 9 of the loopback address, so the connection itself
  // fails and the error must carry a text.
  auto refused = platform::http_get(client(), "http://127.0.0.1:9/");
  ASSERT_FALSE(refused.has_value());
  EXPECT_FALSE(refused.error().empty());
}

TEST(HttpClient, OnlyHttpAndHttpsUrlsAreFetched) {
  tests::NoProxyEnvironment clean;
  // libcurl can be built to handle these schemes itself, so the client has to refuse them rather
  // than leave the choice to the library.
  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/", "gopher://127.0.0.1/"})
    EXPECT_FALSE(platform::http_get(client(), url).has_value()) << url;
}

TEST(HttpClient, RedirectsAreAnswersNotFollowed) {
  tests::NoProxyEnvironment clean;
  LoopbackHttpServer server(tests::route_by_prefix({{"/", {301, "moved", "text/plain"}}}));
  auto response = platform::http_get(client(), server.base_url() + "/old");
  // A redirect status counts as a response with a value, not as an error, so callers must look at
  // the status themselves.
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->status, 301);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(ProxyAddress, UsableAddressesNeedAKnownSchemeAHostAndAPort) {
  for (const char* ok : {"http://127.0.0.1:8080", "socks5h://127.0.0.1:1080", "socks5://localhost:1080",
                         "https://proxy.example.net:443"})
    EXPECT_TRUE(platform::check_proxy_address(ok).has_value()) << ok;
  // Each entry breaks one rule: empty text, no scheme, an unknown scheme, no port, a space in the
  // host, an IPv6 host without brackets, whose colons blur with the one before the port, and no
  // host.
  for (const char* bad : {"", "127.0.0.1:8080", "ftp://127.0.0.1:21", "http://127.0.0.1", "socks5h://bad host:1080",
                          "socks5h://::1:1080", "http://:8080"})
    EXPECT_FALSE(platform::check_proxy_address(bad).has_value()) << bad;
}

}  // namespace
}  // namespace quillon
