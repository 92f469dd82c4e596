/*
 * Tests the text helpers: trimming, UTF-8 checks, ASCII case handling, splitting, joining,
 * replacing and IPv4 parsing. The cases concentrate on input where working on single bytes could
 * damage multi-byte characters or where a lenient parser would accept too much.
 */
#include "base/text.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

TEST(Trim, RemovesUnicodeWhiteSpaceOnBothEnds) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"  1.2.3.4  ", "1.2.3.4"},
      {"\t\r\n host \n", "host"},
      {"\xE3\x80\x80"
       "全角空格\xE3\x80\x80",
       "全角空格"},                      // ideographic space U+3000
      {"\xC2\xA0nbsp\xC2\xA0", "nbsp"},  // U+00A0
      {"\xE2\x80\x83"
       "em\xE2\x80\xA8",
       "em"},  // U+2003, U+2028
      {"inner  space", "inner  space"},
      {"   ", ""},
      {"", ""},
      {"中文", "中文"},  // multi-byte text whose bytes resemble no white space
  };
  // White space inside the text must survive, and input made only of white space must become
  // empty.
  for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out) << c.in;
}

TEST(Trim, BlankMeansEmptyAfterTrimming) {
  EXPECT_TRUE(is_blank(" \t\xE3\x80\x80"));
  EXPECT_FALSE(is_blank(" x "));
}

TEST(Utf8, ValidityAndLossyDecoding) {
  EXPECT_TRUE(is_valid_utf8("plain 中文 ✓"));
  EXPECT_FALSE(is_valid_utf8("\xFF"));
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));      // overlong
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // surrogate
  EXPECT_FALSE(is_valid_utf8("\xE4\xB8"));      // truncated
  // The invalid byte becomes U+FFFD, whose UTF-8 form is EF BF BD, and the letters on both sides
  // stay.
  EXPECT_EQ(utf8_lossy("a\xFFz"), "a\xEF\xBF\xBDz");
  EXPECT_EQ(utf8_lossy("中文"), "中文");
}

TEST(Text, AsciiCaseHelpersLeaveOtherBytesAlone) {
  EXPECT_TRUE(iequals_ascii("TrUe", "true"));
  // The comparison does not trim, so a trailing space makes the strings differ.
  EXPECT_FALSE(iequals_ascii("true ", "true"));
  EXPECT_EQ(ascii_upper("socks5 中"), "SOCKS5 中");
}

TEST(Text, SplitJoinReplace) {
  EXPECT_EQ(split("a;;b", ";"), (std::vector<std::string>{"a", "", "b"}));
  // Empty input yields one empty piece and not an empty list.
  EXPECT_EQ(split("", ";"), (std::vector<std::string>{""}));
  EXPECT_EQ(join({"x", "y"}, " / "), "x / y");
  // Inserted text is not searched again; otherwise a replacement that contains its own pattern
  // would never finish.
  EXPECT_EQ(replace_all("{{A}}-{{A}}", "{{A}}", "{{A}}x"), "{{A}}x-{{A}}x");
}

// The same answers on every platform, whatever the system's own parser accepts.
TEST(Text, Ipv4LiteralsAreFourPlainDecimalParts) {
  using Octets = std::array<std::uint8_t, 4>;
  EXPECT_EQ(parse_ipv4_literal("203.0.113.7"), (Octets{203, 0, 113, 7}));
  EXPECT_EQ(parse_ipv4_literal("0.0.0.0"), (Octets{0, 0, 0, 0}));
  EXPECT_EQ(parse_ipv4_literal("255.255.255.255"), (Octets{255, 255, 255, 255}));
  // Rejects wrong part counts, leading zeros, values above 255, hex, empty parts, signs and
  // surrounding spaces, as well as IPv6 and host names.
  for (const char* text : {"203.0.113", "1.2.3.4.5", "01.2.3.4", "1.2.3.256", "1.2.3.0x1", "1..3.4", " 1.2.3.4",
                           "1.2.3.4 ", "+1.2.3.4", "1.2.3.-4", "0001.2.3.4", "", "::1", "localhost"})
    EXPECT_EQ(parse_ipv4_literal(text), std::nullopt) << text;
}

}  // namespace
}  // namespace quillon
