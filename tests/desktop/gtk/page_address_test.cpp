/*
 * Checks the two questions asked about a page address: whether it belongs to the page's own
 * origin, and which bundled resource answers it. The second takes the address and its path
 * separately, and both must be acceptable. An empty result stands for a refusal, so no row may
 * expect an empty resource for a page that exists.
 */
#include "desktop/gtk/page_address.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillon::desktop::gtk {
namespace {

TEST(PageAddress, OnlyThePagesOwnOriginIsThePage) {
  struct Case {
    std::string uri;
    bool page;
  };
  const std::vector<Case> cases{
      {"quillon://app/index.html", true},
      {"quillon://app/", true},
      {"quillon://app/assets/app.js?v=1#top", true},
      {"quillon://app", false},
      {"quillon://app.evil.example/index.html", false},
      {"quillon://app@evil.example/index.html", false},
      {"quillon://app:80/index.html", false},
      {"quillon://other/index.html", false},
      {"quillon:/app/index.html", false},
      {" quillon://app/index.html", false},
      {"https://app/index.html", false},
      {"https://evil.example/quillon://app/", false},
      {"about:blank", false},
      {"file:///etc/passwd", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_page_uri(c.uri), c.page) << c.uri;
}

// Query and fragment are cut off first, so "/assets/app.js?v=2" gives the plain file, and "/" or
// an empty path gives index.html. Dot segments, doubled slashes and percent signs are refused
// rather than resolved or decoded. The last rows pair a good path with a foreign address, to show
// that the path alone is not enough.
TEST(PageAddress, AssetsComeOnlyFromInsideThePageFolder) {
  struct Case {
    std::string uri;
    std::string path;
    std::string resource;  // empty: refused
  };
  const std::string root = "/io/quillon/Shield/page";
  const std::vector<Case> cases{
      {"quillon://app/index.html", "/index.html", root + "/index.html"},
      {"quillon://app/", "/", root + "/index.html"},
      {"quillon://app/", "", root + "/index.html"},
      {"quillon://app/assets/app.js", "/assets/app.js", root + "/assets/app.js"},
      {"quillon://app/assets/app.js?v=2", "/assets/app.js?v=2", root + "/assets/app.js"},
      {"quillon://app/index.html#shield", "/index.html#shield", root + "/index.html"},
      {"quillon://app/../secret", "/../secret", ""},
      {"quillon://app/assets/../../secret", "/assets/../../secret", ""},
      {"quillon://app/..", "/..", ""},
      {"quillon://app/./index.html", "/./index.html", ""},
      {"quillon://app/.", "/.", ""},
      {"quillon://app/assets//app.js", "/assets//app.js", ""},
      {"quillon://app//etc/passwd", "//etc/passwd", ""},
      {"quillon://app/%2e%2e/secret", "/%2e%2e/secret", ""},
      {"quillon://app/assets%2F..%2F..%2Fsecret", "/assets%2F..%2F..%2Fsecret", ""},
      {"quillon://app/index.html", "index.html", ""},
      {"quillon://other/index.html", "/index.html", ""},
      {"quillon://app.evil.example/index.html", "/index.html", ""},
      {"https://app/index.html", "/index.html", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(page_asset_for(c.uri, c.path), c.resource) << c.uri << " " << c.path;
}

}  // namespace
}  // namespace quillon::desktop::gtk
