/*
 * Runs parse_proxy_server over a table of texts and compares the optional address it returns with
 * the expected one. The rows cover single addresses, lists split by semicolons, and texts that
 * give nothing.
 */
#include "localvpn/proxy_server_text.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

struct ParseCase {
  std::string text;
  // No value means that no part of the text gives a usable address.
  std::optional<ProxyAddress> expected;
};

TEST(ParseProxyServer, ReadsTheFirstUsablePart) {
  const std::vector<ParseCase> cases = {
      {"127.0.0.1:7890", ProxyAddress{"127.0.0.1", 7890}},
      {"  127.0.0.1:7890 \t", ProxyAddress{"127.0.0.1", 7890}},
      {"http=127.0.0.1:7890;https=127.0.0.1:7890", ProxyAddress{"127.0.0.1", 7890}},
      {"http=127.0.0.1:7890;https=10.0.0.2:8080", ProxyAddress{"127.0.0.1", 7890}},
      {"socks= 127.0.0.1 : 1080 ", ProxyAddress{"127.0.0.1", 1080}},
      {"socks5://127.0.0.1:7891", ProxyAddress{"127.0.0.1", 7891}},
      {"https=http://proxy.lan:3128", ProxyAddress{"proxy.lan", 3128}},
      {"localhost:7890", ProxyAddress{"127.0.0.1", 7890}},
      {"LocalHost:7890", ProxyAddress{"127.0.0.1", 7890}},
      {"192.168.1.2:8080", ProxyAddress{"192.168.1.2", 8080}},
      {"[::1]:7890", ProxyAddress{"[::1]", 7890}},
      {"127.0.0.1:+7890", ProxyAddress{"127.0.0.1", 7890}},
      {"127.0.0.1:07890", ProxyAddress{"127.0.0.1", 7890}},
      {"127.0.0.1:65535", ProxyAddress{"127.0.0.1", 65535}},
      {"127.0.0.1:1", ProxyAddress{"127.0.0.1", 1}},
      // Broken parts are skipped and the next one is tried.
      {"ftp=nohost;127.0.0.1:7897", ProxyAddress{"127.0.0.1", 7897}},
      {":7890;127.0.0.1:7892", ProxyAddress{"127.0.0.1", 7892}},
      {"127.0.0.1:0;127.0.0.1:70000;127.0.0.1:7893", ProxyAddress{"127.0.0.1", 7893}},
      {";;127.0.0.1:7894;", ProxyAddress{"127.0.0.1", 7894}},
      // Nothing usable.
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"127.0.0.1:0", std::nullopt},
      {"127.0.0.1:70000", std::nullopt},
      {"127.0.0.1:65536", std::nullopt},
      {"127.0.0.1:-1", std::nullopt},
      {"127.0.0.1:+", std::nullopt},
      {"127.0.0.1:", std::nullopt},
      {"127.0.0.1:78 90", std::nullopt},
      {"127.0.0.1", std::nullopt},
      {"<local>", std::nullopt},
  };
  for (const auto& c : cases) {
    // The cases share one expectation, so the trace is what tells which text failed.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_proxy_server(c.text), c.expected);
  }
}

}  // namespace
}  // namespace quillon
