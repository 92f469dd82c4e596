/*
 * Checks the text side of the KDE proxy setting without touching a file: editing one group of an
 * ini text, reading it as mode, address and bypass values, and turning such values into key
 * updates. The values must survive a round trip, so a dash marks a key that was absent, which lets
 * a restore remove it instead of leaving it empty. The last test checks which desktop names lead
 * to the GNOME setting, the KDE one or none.
 */
#include "platform/linux/kde_proxy_text.h"

#include <gtest/gtest.h>

#include "platform/linux/desktop_proxy_choice.h"

namespace quillon {
namespace {

using platform::IniUpdate;

TEST(KdeProxyText, EditsOneGroupInPlace) {
  // ProxyType also stands in [General], to show that an edit stays in its own group. The httpProxy
  // line has spaces around the equals sign and before the port: the former are not part of the
  // value, the latter is.
  const std::string file =
      "[General]\nProxyType=9\n\n[Proxy Settings]\nProxyType=0\n# a note\nhttpProxy = http://a 8080\n\n[Cache]\nx=1\n";
  const struct {
    const char* name;
    std::string text;
    // A value sets the key and nullopt removes it. Removing a key that is not there, such as
    // socksProxy, changes nothing.
    std::vector<IniUpdate> updates;
    std::string expected;
  } cases[] = {
      {"changed where it stands, other groups untouched",
       file,
       {{"ProxyType", "1"}},
       "[General]\nProxyType=9\n\n[Proxy Settings]\nProxyType=1\n# a note\nhttpProxy = http://a "
       "8080\n\n[Cache]\nx=1\n"},
      {"added before the blank line that ends the group",
       file,
       {{"NoProxyFor", "localhost"}},
       "[General]\nProxyType=9\n\n[Proxy Settings]\nProxyType=0\n# a note\nhttpProxy = http://a 8080\n"
       "NoProxyFor=localhost\n\n[Cache]\nx=1\n"},
      {"removed",
       file,
       {{"httpProxy", std::nullopt}, {"socksProxy", std::nullopt}},
       "[General]\nProxyType=9\n\n[Proxy Settings]\nProxyType=0\n# a note\n\n[Cache]\nx=1\n"},
      {"a missing group is added at the end",
       "[General]\nx=1",
       {{"ProxyType", "1"}, {"httpProxy", std::nullopt}},
       "[General]\nx=1\n[Proxy Settings]\nProxyType=1\n"},
      {"into an empty file", "", {{"ProxyType", "1"}}, "[Proxy Settings]\nProxyType=1\n"},
      {"nothing to add to a missing group", "[General]\nx=1\n", {{"ProxyType", std::nullopt}}, "[General]\nx=1\n"},
      {"a group left with no lines goes",
       "[General]\nx=1\n[Proxy Settings]\nProxyType=1\n",
       {{"ProxyType", std::nullopt}},
       "[General]\nx=1\n"},
      {"a group with a blank line stays",
       "[Proxy Settings]\nProxyType=1\n\n[Cache]\n",
       {{"ProxyType", std::nullopt}},
       "[Proxy Settings]\n\n[Cache]\n"},
      {"CRLF lines kept, last line without a line end",
       "[Proxy Settings]\r\nNoProxyFor=a\r\nProxyType=0",
       {{"ProxyType", "1"}, {"httpProxy", "http://h:1"}},
       "[Proxy Settings]\r\nNoProxyFor=a\r\nProxyType=1\nhttpProxy=http://h:1\n"},
  };
  // Removing the last line of a group also removes its header, so a group that was added can be
  // taken away without a trace. In the CRLF case the untouched lines keep their ends, while the
  // last line, which had none, gets "\n" so that httpProxy starts on a line of its own.
  for (const auto& c : cases)
    EXPECT_EQ(platform::ini_with_updates(c.text, platform::kKdeProxyGroup, c.updates), c.expected) << c.name;

  EXPECT_EQ(platform::ini_value(file, "Proxy Settings", "httpProxy"), "http://a 8080");
  EXPECT_EQ(platform::ini_value(file, "Proxy Settings", "ProxyType"), "0");
  EXPECT_EQ(platform::ini_value(file, "General", "ProxyType"), "9");
  // A missing key and a missing group both give nullopt, which keeps them apart from a key with an
  // empty value.
  EXPECT_EQ(platform::ini_value(file, "Proxy Settings", "socksProxy"), std::nullopt);
  EXPECT_EQ(platform::ini_value(file, "Nowhere", "x"), std::nullopt);
}

TEST(KdeProxyText, ValuesOfASetting) {
  const struct {
    const char* text;
    // "type=-" appears when ProxyType itself is absent, because the number 0 alone would look like
    // a stored 0. The unknown type 7 also reads as 0, but without that mark. An empty NoProxyFor
    // reads as ";" and an absent one as "-".
    platform::SavedSystemProxy values;
  } cases[] = {
      {"", {0, "http=-;https=-;socks=-;type=-", "-"}},
      {"[Proxy Settings]\nProxyType=1\nhttpProxy=http://127.0.0.5:8080\nhttpsProxy=http://127.0.0.5 8080\n"
       "NoProxyFor=localhost,.corp\n",
       {1, "http=http://127.0.0.5:8080;https=http://127.0.0.5 8080;socks=-", "localhost,.corp"}},
      {"[Proxy Settings]\nProxyType=2\nProxy Config Script=http://127.0.0.5/p.pac\nNoProxyFor=\n",
       {platform::kAutomaticProxyMode, "http=-;https=-;socks=-", ";"}},
      {"[Proxy Settings]\nProxyType=3\nsocksProxy=socks://127.0.0.5:1080\n",
       {3, "http=-;https=-;socks=socks://127.0.0.5:1080", "-"}},
      {"[Proxy Settings]\nProxyType=4\n", {4, "http=-;https=-;socks=-", "-"}},
      {"[Proxy Settings]\nProxyType=7\n", {0, "http=-;https=-;socks=-", "-"}},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::kde_proxy_values(c.text), c.values) << c.text;
}

TEST(KdeProxyText, UpdatesForWrittenValues) {
  const struct {
    // Becomes ProxyType, unless the address text carries "type=-", which removes the key.
    std::uint32_t enable;
    const char* server;
    // Semicolons become commas and "<local>" is dropped. An empty text leaves NoProxyFor alone,
    // ";" empties it and "-" removes it.
    const char* bypass;
    std::vector<IniUpdate> updates;
  } cases[] = {
      {1,
       "127.0.0.1:17890",
       "localhost;127.*;<local>",
       {{"ProxyType", "1"},
        {"httpProxy", "http://127.0.0.1:17890"},
        {"httpsProxy", "http://127.0.0.1:17890"},
        {"socksProxy", "socks://127.0.0.1:17890"},
        {"NoProxyFor", "localhost,127.*"}}},
      {1,
       "[::1]:8080",
       "",
       {{"ProxyType", "1"},
        {"httpProxy", "http://[::1]:8080"},
        {"httpsProxy", "http://[::1]:8080"},
        {"socksProxy", "socks://[::1]:8080"}}},
      {0, "", "", {{"ProxyType", "0"}}},
      {0,
       "http=-;https=-;socks=-;type=-",
       "-",
       {{"ProxyType", std::nullopt},
        {"httpProxy", std::nullopt},
        {"httpsProxy", std::nullopt},
        {"socksProxy", std::nullopt},
        {"NoProxyFor", std::nullopt}}},
      {2,
       "http=http://a 1;socks=",
       ";",
       {{"ProxyType", "2"},
        {"httpProxy", "http://a 1"},
        {"httpsProxy", std::nullopt},
        {"socksProxy", ""},
        {"NoProxyFor", ""}}},
      {4, "", "a,b", {{"ProxyType", "4"}, {"NoProxyFor", "a,b"}}},
  };
  for (const auto& c : cases) {
    const auto updates = platform::kde_proxy_updates(c.enable, c.server, c.bypass);
    ASSERT_TRUE(updates.has_value()) << c.server << ": " << updates.error();
    EXPECT_EQ(*updates, c.updates) << c.server;
  }

  const struct {
    std::uint32_t enable;
    const char* server;
    // The start tells which value was refused: 5 fails as a mode, the others as an address with no
    // port, a port above 65535 or an entry without a name.
    const char* error_start;
  } refused[] = {
      {5, "", "写入 ProxyEnable 失败: "},
      {1, "127.0.0.1", "写入 ProxyServer 失败: "},
      {1, "127.0.0.1:99999", "写入 ProxyServer 失败: "},
      {1, "http=a;junk", "写入 ProxyServer 失败: "},
  };
  for (const auto& c : refused) {
    const auto updates = platform::kde_proxy_updates(c.enable, c.server, "");
    ASSERT_FALSE(updates.has_value()) << c.server;
    EXPECT_TRUE(updates.error().starts_with(c.error_start)) << updates.error();
  }
}

TEST(DesktopProxyChoice, FollowsTheSession) {
  using platform::DesktopProxySetting;
  // The text is a colon-separated list whose entries are compared whole and without regard to
  // case. So "Hyprland:KDE" gives kde through its second entry, while "KDEx" matches nothing. An
  // empty text falls back to gnome, but an unknown desktop gives none.
  const std::pair<const char*, DesktopProxySetting> cases[] = {
      {"", DesktopProxySetting::gnome},
      {"GNOME", DesktopProxySetting::gnome},
      {"ubuntu:GNOME", DesktopProxySetting::gnome},
      {"Budgie:GNOME", DesktopProxySetting::gnome},
      {"X-Cinnamon", DesktopProxySetting::gnome},
      {"Unity", DesktopProxySetting::gnome},
      {"Pantheon", DesktopProxySetting::gnome},
      {"KDE", DesktopProxySetting::kde},
      {"kde", DesktopProxySetting::kde},
      {"XFCE", DesktopProxySetting::none},
      {"LXQt", DesktopProxySetting::none},
      {"sway", DesktopProxySetting::none},
      {"Hyprland:KDE", DesktopProxySetting::kde},
      {"KDEx", DesktopProxySetting::none},
  };
  for (const auto& [desktop, setting] : cases)
    EXPECT_EQ(platform::proxy_setting_for_desktop(desktop), setting) << desktop;
}

}  // namespace
}  // namespace quillon
