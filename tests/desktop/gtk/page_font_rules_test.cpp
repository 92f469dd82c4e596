#include "desktop/gtk/page_font_rules.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace quillon::desktop::gtk {
namespace {

TEST(PageFontRules, NameOnlyTheFamiliesTheSystemHasAheadOfTheGenericOnes) {
  struct Case {
    std::set<std::string, std::less<>> installed;
    std::string sans;
    std::string mono;
  };
  const std::vector<Case> cases{
      {{}, "sans-serif", "monospace"},
      {{"WenQuanYi Micro Hei", "DejaVu Sans Mono"}, R"("WenQuanYi Micro Hei", sans-serif)", "monospace"},
      // The Linux CJK families keep their order, whichever the system lists first.
      {{"WenQuanYi Micro Hei", "Noto Sans CJK SC"},
       R"("Noto Sans CJK SC", "WenQuanYi Micro Hei", sans-serif)",
       "monospace"},
      // Windows fonts copied onto a Linux desktop stay in the page's monospace list.
      {{"Consolas", "Menlo"}, "sans-serif", R"("Menlo", "Consolas", monospace)"},
      // A macOS or Windows sans-serif family no longer goes ahead of the CJK one.
      {{"Microsoft YaHei UI", "Source Han Sans SC"}, R"("Source Han Sans SC", sans-serif)", "monospace"},
  };
  for (const auto& c : cases) {
    const std::string rules = page_font_rules([&](std::string_view family) { return c.installed.contains(family); });
    EXPECT_EQ(rules, ":root { --font-sans: " + c.sans + " !important; --font-mono: " + c.mono + " !important; }");
  }
}

}  // namespace
}  // namespace quillon::desktop::gtk
