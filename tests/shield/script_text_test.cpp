/*
 * Runs fixed inputs through the helpers that prepare text for use in scripts: address checking,
 * quoting, flattening to one line and template filling. The helpers are called directly, and no
 * script is run.
 */
#include "shield/script_text.h"

#include <gtest/gtest.h>

#include <array>

namespace quillon {
namespace {

TEST(PlainAddressOrHost, AcceptsOnlyAddressesAndHostNames) {
  struct Case {
    std::string text;
    bool plain;
  };
  const std::vector<Case> cases{
      {"203.0.113.7", true},
      {"0.0.0.0", true},
      {"255.255.255.255", true},
      {"256.1.1.1", false},
      {"1.2.3", false},
      {"01.2.3.4", false},
      {"2001:db8::7", true},
      {"::", true},
      {"::ffff:192.0.2.1", true},
      {"1:2:3:4:5:6:7:8", true},
      {"1:2:3:4:5:6:7:8:9", false},
      {"1::2::3", false},
      {"12345::", false},
      {"vps.example.com", true},
      {"a-b.example", true},
      {"-ab.example", false},
      {"ab-.example", false},
      {"vps..example", false},
      {"vps.example.", false},
      {"localhost", false},
      {"any", false},
      {"1.2.3.4.5", false},
      {"", false},
      {" 203.0.113.7", false},
      {"203.0.113.7\n", false},
      {"1.2.3.4 port 22", false},
      {"{ 0.0.0.0/0 }", false},
      {"$(calc)", false},
      {"a'b.example", false},
      {"under_score.example", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_plain_address_or_host(c.text), c.plain) << c.text;
}

TEST(PowershellSingleQuoted, DoublesEverySingleQuoteCharacter) {
  struct Case {
    std::string in, out;
  };
  // PowerShell also takes the curly quotes U+2018 to U+201B as single quotes, so each is doubled
  // as itself. Dollar signs and backticks are literal inside single quotes and stay.
  const std::vector<Case> cases{
      {"", "''"},
      {"plain", "'plain'"},
      {"it's", "'it''s'"},
      {"\u2018x\u2019\u201A\u201B", "'\u2018\u2018x\u2019\u2019\u201A\u201A\u201B\u201B'"},
      {"$(Remove-Item x) \"`n", "'$(Remove-Item x) \"`n'"},
  };
  for (const auto& c : cases) EXPECT_EQ(powershell_single_quoted(c.in), c.out) << c.in;
}

TEST(SingleLineText, ReplacesLineBreaksAndControls) {
  // The literal is split because a hex escape swallows following hex digits: \x01d would be one
  // character.
  EXPECT_EQ(single_line_text("a\nb\rc\x01"
                             "d\x7F"
                             "e\u0085f\u2028g\u2029h"),
            "a\uFFFDb\uFFFDc\uFFFDd\uFFFDe\uFFFDf\uFFFDg\uFFFDh");
  EXPECT_EQ(single_line_text("中文 é"), "中文 é");
}

TEST(FillScriptTemplate, QuotedAndBarePositionsTakeTheirOwnForms) {
  // B's values contain {{A}} to show that inserted text is not scanned again.
  const std::array<ScriptSlot, 2> slots{{{"A", "bare", "'quoted'"}, {"B", "{{A}}", "\"{{A}}\""}}};
  EXPECT_EQ(fill_script_template("x \"{{A}}\" y {{A}} z {{B}} {{C}} \"{{B}}\"", slots),
            "x 'quoted' y bare z {{A}} {{C}} \"{{A}}\"");
  // A quote on one side only does not make a quoted position: the bare form is used and the quote
  // stays.
  EXPECT_EQ(fill_script_template("{{A}}\"", slots), "bare\"");
  EXPECT_EQ(fill_script_template("{{A", slots), "{{A");
}

}  // namespace
}  // namespace quillon
