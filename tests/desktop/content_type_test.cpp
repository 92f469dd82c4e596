// The page files' content types, the same in both shells: text is declared UTF-8 (the page is in
// Chinese), anything unknown is plain bytes.
#include "desktop/content_type.h"

#include <gtest/gtest.h>

#include <string>

namespace quillon::desktop {
namespace {

TEST(ContentType, FollowsTheFileNamesEnding) {
  struct Case {
    std::string path;
    std::string type;
  };
  const Case cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-3f2a.js", "text/javascript; charset=utf-8"},
      {"/assets/worker.mjs", "text/javascript; charset=utf-8"},
      {"/assets/index.css", "text/css; charset=utf-8"},
      {"/notes.txt", "text/plain; charset=utf-8"},
      {"/manifest.json", "application/json"},
      {"/icon.svg", "image/svg+xml"},
      {"/icon.png", "image/png"},
      {"/fonts/a.woff2", "font/woff2"},
      {"/fonts/a.woff", "font/woff"},
      {"/archive.zip", "application/octet-stream"},
      {"/index.html.bak", "application/octet-stream"},
      {"", "application/octet-stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(content_type_of(c.path), c.type) << c.path;
}

}  // namespace
}  // namespace quillon::desktop
