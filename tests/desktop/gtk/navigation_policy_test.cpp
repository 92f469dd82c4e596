/*
 * Checks in tables how an address, the kind of request and a user gesture lead to a verdict. The
 * address test comes first because the verdict to open something outside is expected only for
 * addresses of the kinds it accepts. The main view stays on its own page, while the outside view
 * may navigate on. In both, a new window is never expected to proceed.
 */
#include "desktop/gtk/navigation_policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillon::desktop::gtk {
namespace {

using enum PolicyRequest;
using enum PolicyVerdict;

// The scheme is compared whole and without regard to case: "HTTPS:" passes, while "httpx:" and a
// bare "https" with no colon do not.
TEST(OutsideAddress, OnlyWebMailAndPhoneAddressesLeaveTheWindow) {
  struct Case {
    std::string uri;
    bool outside;
  };
  const std::vector<Case> cases{
      {"https://claude.ai/", true},
      {"http://example.com/x", true},
      {"HTTPS://EXAMPLE.COM/", true},
      {"mailto:support@example.com", true},
      {"tel:+15550100", true},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"data:text/html,<script>alert(1)</script>", false},
      {"blob:https://example.com/1", false},
      {"quillon://app/index.html", false},
      {"about:blank", false},
      {"ftp://example.com/", false},
      {"httpx://example.com/", false},
      {"smb://server/share", false},
      {"//example.com/", false},
      {"https", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_outside_address(c.uri), c.outside) << c.uri;
}

// One row for either view's policy; both take the same three inputs, so the tables can be compared
// row by row.
struct PolicyCase {
  PolicyRequest request;
  std::string uri;
  bool user_gesture;
  PolicyVerdict verdict;
};

TEST(MainViewPolicy, ShowsOnlyThePageAndHandsClickedLinksOutside) {
  const std::vector<PolicyCase> cases{
      {navigation, "quillon://app/index.html", false, proceed},
      {navigation, "quillon://app/index.html#check", true, proceed},
      {response, "", false, proceed},
      {new_window, "quillon://app/index.html", true, ignore},
      {navigation, "https://claude.ai/", true, open_outside},
      {new_window, "https://claude.ai/", true, open_outside},
      {navigation, "mailto:support@example.com", true, open_outside},
      {navigation, "https://evil.example/", false, ignore},
      {new_window, "https://evil.example/", false, ignore},
      {navigation, "quillon://other/index.html", true, ignore},
      {navigation, "javascript:alert(1)", true, ignore},
      {navigation, "data:text/html,<script>alert(1)</script>", true, ignore},
      {navigation, "file:///etc/passwd", true, ignore},
      {navigation, "about:blank", false, ignore},
      {navigation, "", true, ignore},
  };
  for (const auto& c : cases)
    EXPECT_EQ(main_view_policy(c.request, c.uri, c.user_gesture), c.verdict)
        << static_cast<int>(c.request) << " " << c.uri << " gesture " << c.user_gesture;
}

// Navigation proceeds here even without a gesture, so redirects and links keep working inside the
// view. A new window needs both a gesture and an outside address; the program's own page is not
// one, so it is ignored even when clicked.
TEST(OutsideViewPolicy, BrowsesFreelyAndSendsClickedNewWindowsOutside) {
  const std::vector<PolicyCase> cases{
      {navigation, "https://ip.net.coffee/claude/", false, proceed},
      {navigation, "https://elsewhere.example/", true, proceed},
      {response, "", false, proceed},
      {new_window, "https://claude.ai/", true, open_outside},
      {new_window, "https://claude.ai/", false, ignore},
      {new_window, "javascript:alert(1)", true, ignore},
      {new_window, "file:///etc/passwd", true, ignore},
      {new_window, "quillon://app/index.html", true, ignore},
      {new_window, "", true, ignore},
  };
  for (const auto& c : cases)
    EXPECT_EQ(outside_view_policy(c.request, c.uri, c.user_gesture), c.verdict)
        << static_cast<int>(c.request) << " " << c.uri << " gesture " << c.user_gesture;
}

}  // namespace
}  // namespace quillon::desktop::gtk
