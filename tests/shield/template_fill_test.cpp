/*
 * Checks fill_yaml_template by comparing its whole output text. The tests go through fill(), which
 * offers two slots: A carries the value and kind under test, B is fixed to the verbatim text
 * {{A}}, so a result that had been scanned twice would show.
 */
#include "shield/template_fill.h"

#include <gtest/gtest.h>

#include <array>

namespace quillon {
namespace {

std::string fill(std::string_view tmpl, std::string value, SlotKind kind = SlotKind::text) {
  const std::array<TemplateSlot, 2> slots{{{"A", std::move(value), kind}, {"B", "{{A}}", SlotKind::verbatim}}};
  return fill_yaml_template(tmpl, slots);
}

TEST(FillYamlTemplate, PlacesValuesByTheirPosition) {
  struct Case {
    std::string name, tmpl, value, out;
  };
  // Quotes go round the whole bare scalar, not just the inserted part: "a b" in X,{{A}}/32,Y gives
  // "X,a b/32,Y".
  const std::vector<Case> cases{
      {"quoted escaped", "k: \"{{A}}\"\n", "a\"b", "k: \"a\\\"b\"\n"},
      {"bare address kept", "  - {{A}}/32\n", "10.1.2.3", "  - 10.1.2.3/32\n"},
      {"bare item quoted whole", "  - X,{{A}}/32,Y\n", "a b", "  - \"X,a b/32,Y\"\n"},
      {"bare mapping value quoted", "k: {{A}}\n", "a #b", "k: \"a #b\"\n"},
      {"bare line break escaped", "  - {{A}}\nnext: 1\n", "x\n- y", "  - \"x\\n- y\"\nnext: 1\n"},
      {"every occurrence", "\"{{A}}\" {{A}}", "v", "\"v\" v"},
      {"unknown kept", "{{C}} {{A}", "v", "{{C}} {{A}"},
      {"no final line feed", "k: \"{{A}}\"", "v", "k: \"v\""},
  };
  for (const auto& c : cases) EXPECT_EQ(fill(c.tmpl, c.value), c.out) << c.name;
}

TEST(FillYamlTemplate, InsertedValuesAreNeverScannedAgain) {
  // Each value names the other slot, so a second pass in either order would change the result.
  EXPECT_EQ(fill("\"{{A}}\" {{B}}", "{{B}}"), "\"{{B}}\" {{A}}");
}

TEST(FillYamlTemplate, VerbatimValuesGoInAsTheyAre) {
  EXPECT_EQ(fill("x:\n{{A}}\ny", "  - \"a\"\n  - \"b\"", SlotKind::verbatim), "x:\n  - \"a\"\n  - \"b\"\ny");
}

}  // namespace
}  // namespace quillon
