// Which addresses both shells hand to the user's default handler, against one table.
#include "desktop/outside_address.h"

#include <gtest/gtest.h>

#include <string>

namespace quillon::desktop {
namespace {

TEST(OutsideAddress, OnlyWebMailAndPhoneAddressesLeaveTheWindow) {
  struct Case {
    std::string url;
    bool outside;
  };
  const Case cases[] = {
      {"https://claude.ai/", true},
      {"http://example.com/x", true},
      {"HTTP://example.com", true},
      {"HTTPS://EXAMPLE.COM/", true},
      {"mailto:support@example.com", true},
      {"tel:+8612345", true},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"file:///C:/Windows/System32/calc.exe", false},
      {"C:\\Windows\\System32\\calc.exe", false},
      {"ms-settings:network-proxy", false},
      {"data:text/html,<script>alert(1)</script>", false},
      {"blob:https://example.com/1", false},
      {"quillon://app/index.html", false},
      {"about:blank", false},
      {"ftp://example.com/", false},
      {"httpx://example.com/", false},
      {"smb://server/share", false},
      {"//example.com/", false},
      // A scheme with nothing after it, or without the web's "//".
      {"https", false},
      {"https://", false},
      {"https:example.com", false},
      {"mailto:", false},
      {"tel:", false},
      // A blank, control character or quote could end the address on a handler's command line.
      {"https://a.example/ \"-x", false},
      {"https://a.example/\"", false},
      {"https://a.example/\t", false},
      {"https://a.example/\n--flag", false},
      {std::string("https://a.example/\0x", 20), false},
      {"https://a.example/\x7f", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_outside_address(c.url), c.outside) << c.url;
    EXPECT_EQ(check_outside_address(c.url).has_value(), c.outside) << c.url;
  }
  EXPECT_EQ(check_outside_address("file:///etc/passwd").error(),
            "only http, https, mailto and tel addresses are opened outside the window");
}

}  // namespace
}  // namespace quillon::desktop
