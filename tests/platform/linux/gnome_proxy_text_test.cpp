/*
 * Checks the conversion between GNOME's separate HTTP, HTTPS and SOCKS proxy hosts and one address
 * text, and between the list of ignored hosts and a semicolon text. Tables pin each direction of
 * the address conversion, then a round trip feeds what proxy_server_text writes to
 * parse_proxy_server_text. Parsing yields an update rather than plain hosts, because a text may
 * leave a protocol unnamed.
 */
#include "platform/linux/gnome_proxy_text.h"

#include <gtest/gtest.h>

namespace quillon::platform {
namespace {

TEST(GnomeProxyText, AddressTextNamesOneAddressOrEveryProtocol) {
  // Three equal entries with a host shrink to one address; otherwise each protocol is named, even
  // an unset one. {"a", 1}, {"a", 1}, {"a", 2} differ only in the last port and are still written
  // in full. A host with a colon gets brackets, and "[::2]" gets a second pair, so that parsing
  // can strip exactly one.
  const std::vector<std::pair<GnomeProxyHosts, std::string>> cases = {
      {{{"10.0.0.5", 8080}, {"10.0.0.5", 8080}, {"10.0.0.5", 8080}}, "10.0.0.5:8080"},
      {{{"", 8080}, {"", 0}, {"", 0}}, "http=:8080;https=:0;socks=:0"},
      {{{"", 0}, {"", 0}, {"", 0}}, "http=:0;https=:0;socks=:0"},
      {{{"10.0.0.5", 8080}, {"", 0}, {"", 0}}, "http=10.0.0.5:8080;https=:0;socks=:0"},
      {{{"a", 1}, {"a", 1}, {"a", 2}}, "http=a:1;https=a:1;socks=a:2"},
      {{{"", 3128}, {"b", 443}, {"c", 1080}}, "http=:3128;https=b:443;socks=c:1080"},
      {{{"::1", 3128}, {"::1", 3128}, {"::1", 3128}}, "[::1]:3128"},
      {{{"fe80::1", 1}, {"", 0}, {"[::2]", 2}}, "http=[fe80::1]:1;https=:0;socks=[[::2]]:2"},
  };
  for (const auto& [hosts, text] : cases) EXPECT_EQ(proxy_server_text(hosts), text);
}

// The update expected from a text that names no protocol: the same host and port for all three.
GnomeProxyHostsUpdate all(const std::string& host, int port) { return {{host, port}, {host, port}, {host, port}}; }

TEST(GnomeProxyText, WritingAnAddressTextSetsWhatItNames) {
  // An unnamed protocol comes back with no port, which differs from "https=:0", where the port is
  // set to 0. Protocol names match in either case, spaces around host and port are dropped, and an
  // ftp entry is skipped.
  const std::vector<std::pair<std::string, GnomeProxyHostsUpdate>> cases = {
      {"127.0.0.1:17890", all("127.0.0.1", 17890)},
      {" localhost : 8080 ", all("localhost", 8080)},
      {"[::1]:3128", all("::1", 3128)},
      {"http=:8080;https=:0;socks=:0", {{"", 8080}, {"", 0}, {"", 0}}},
      {"http=a:1;https=b:2;socks=c:3", {{"a", 1}, {"b", 2}, {"c", 3}}},
      {"HTTPS=b:2;", {{"", std::nullopt}, {"b", 2}, {"", std::nullopt}}},
      {"ftp=f:21;socks=c:1080", {{"", std::nullopt}, {"", std::nullopt}, {"c", 1080}}},
      {"http=[fe80::1]:1;socks=[[::2]]:2", {{"fe80::1", 1}, {"", std::nullopt}, {"[::2]", 2}}},
      {"a:65535", all("a", 65535)},
      {"a:0", all("a", 0)},
  };
  for (const auto& [text, update] : cases) {
    auto parsed = parse_proxy_server_text(text);
    ASSERT_TRUE(parsed) << text << ": " << parsed.error();
    EXPECT_EQ(*parsed, update) << text;
  }
}

TEST(GnomeProxyText, WritingAnUnreadableAddressTextFails) {
  // Ports must be plain digits from 0 to 65535, so a sign, a letter or nothing after the colon
  // fails. One bad entry refuses the whole text: "http=a:1;b:2" fails although its first entry is
  // fine.
  for (const std::string text :
       {"proxy.example", "a:65536", "a:-1", "a:+80", "a:8o", "a:", "a:1;b:2", "http=a:1;b:2", "http=a"}) {
    EXPECT_FALSE(parse_proxy_server_text(text)) << text;
  }
}

TEST(GnomeProxyText, EveryReadAddressTextWritesBackTheSameHosts) {
  const std::vector<GnomeProxyHosts> cases = {
      {{"", 8080}, {"", 0}, {"", 0}},
      {{"10.0.0.5", 8080}, {"10.0.0.5", 8080}, {"10.0.0.5", 8080}},
      {{"proxy", 3128}, {"", 3129}, {"socks.example", 1080}},
      {{"::1", 1}, {"::1", 1}, {"::1", 1}},
      {{"[odd]", 2}, {"x=y", 3}, {"", 65535}},
      {{"x=y", 3}, {"x=y", 3}, {"x=y", 3}},  // one host for all, but "x=y:3" would name a protocol
  };
  for (const auto& hosts : cases) {
    const std::string text = proxy_server_text(hosts);
    auto parsed = parse_proxy_server_text(text);
    ASSERT_TRUE(parsed) << text;
    // Both written forms cover the three protocols, so no port is absent here.
    EXPECT_EQ(*parsed, (GnomeProxyHostsUpdate{{hosts.http.host, hosts.http.port},
                                              {hosts.https.host, hosts.https.port},
                                              {hosts.socks.host, hosts.socks.port}}))
        << text;
  }
}

TEST(GnomeProxyText, BypassListsRoundTripAndAnEmptyListIsNotAnEmptyText) {
  // An empty list becomes ";" so that it stays distinct from an empty text.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"localhost", "127.0.0.0/8", "::1"}, "localhost;127.0.0.0/8;::1"},
      {{"*.corp.example"}, "*.corp.example"},
      {{}, ";"},
      {{"", "a", ""}, "a"},
  };
  for (const auto& [hosts, text] : cases) {
    EXPECT_EQ(ignore_hosts_text(hosts), text);
    // Empty entries are lost in writing: {"", "a", ""} becomes "a", so only the non-empty hosts
    // can be expected back.
    std::vector<std::string> kept;
    for (const auto& host : hosts)
      if (!host.empty()) kept.push_back(host);
    EXPECT_EQ(parse_ignore_hosts_text(text), kept) << text;
  }
}

}  // namespace
}  // namespace quillon::platform
