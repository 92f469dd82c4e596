// Outside text written into the preview scripts (shield/script_text.h): PowerShell and pf.
//   - A PowerShell single-quoted string, read the way PowerShell reads one, is never closed early
//     and holds exactly the text (invalid UTF-8 read as U+FFFD).
//   - A single-line text holds no control character or line break, and every other character of
//     the text stays where it was.
//   - A plain address or host name holds only letters, digits, ".", ":" and "-", so it cannot be
//     code in either language; an IP literal is plain exactly when the C library reads it.
//   - Filling a script template inserts every value as it is: never scanned again, whatever it holds.
#include <arpa/inet.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "fuzz/fuzz_expect.h"
#include "shield/script_text.h"

namespace {

using namespace quillon;

// The code points of valid UTF-8 text.
std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back(c);
    i += length;
  }
  return out;
}

bool is_single_quote(char32_t c) { return c == U'\'' || (c >= 0x2018 && c <= 0x201B); }

// Reads a single-quoted PowerShell string: two quote characters in a row stand for the first.
// None when the string ends before its last character.
std::optional<std::vector<char32_t>> powershell_string_value(const std::vector<char32_t>& quoted) {
  if (quoted.size() < 2 || !is_single_quote(quoted.front()) || !is_single_quote(quoted.back())) return std::nullopt;
  std::vector<char32_t> value;
  for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
    if (is_single_quote(quoted[i])) {
      if (i + 2 >= quoted.size() || !is_single_quote(quoted[i + 1])) return std::nullopt;
      ++i;
    }
    value.push_back(quoted[i]);
  }
  return value;
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029; }

void check_powershell(std::string_view text) {
  const std::string quoted = powershell_single_quoted(text);
  const auto value = powershell_string_value(code_points(utf8_lossy(quoted)));
  FUZZ_EXPECT(value.has_value());
  FUZZ_EXPECT(*value == code_points(utf8_lossy(text)));
}

void check_single_line(std::string_view text) {
  const std::string line = single_line_text(text);
  FUZZ_EXPECT(is_valid_utf8(line));
  std::vector<char32_t> expected = code_points(utf8_lossy(text));
  for (char32_t& c : expected)
    if (is_control(c)) c = 0xFFFD;
  FUZZ_EXPECT(code_points(line) == expected);
}

bool reads_as_ip(int family, std::string_view text) {
  unsigned char address[16];
  return inet_pton(family, std::string(text).c_str(), address) == 1;
}

void check_plain_address(std::string_view text) {
  const bool plain = is_plain_address_or_host(text);
  if (plain)
    for (const char c : text)
      FUZZ_EXPECT((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == ':' ||
                  c == '-');
  if (text.empty() || text.find('\0') != std::string_view::npos) return;
  if (text.find(':') != std::string_view::npos) FUZZ_EXPECT(plain == reads_as_ip(AF_INET6, text));
  if (text.find_first_not_of("0123456789.") == std::string_view::npos) FUZZ_EXPECT(plain == reads_as_ip(AF_INET, text));
}

void check_template_fill(FuzzedDataProvider& input) {
  const std::string a = input.ConsumeRandomLengthString(16);
  const std::string b = input.ConsumeRandomLengthString(16);
  const std::string tmpl = input.ConsumeRemainingBytesAsString();
  for (const auto* text : {&a, &b, &tmpl})
    if (text->find('\x01') != std::string::npos) return;
  // The same template filled with markers, then the markers replaced by the values.
  const std::array<ScriptSlot, 2> slots{{{"A", a, "\"" + a + "\""}, {"B", b, "'" + b + "'"}}};
  const std::array<ScriptSlot, 2> markers{{{"A", "\x01_a\x01", "\x01_A\x01"}, {"B", "\x01_b\x01", "\x01_B\x01"}}};
  std::string expected = fill_script_template(tmpl, markers);
  for (std::size_t i = 0; i < 2; ++i) {
    expected = replace_all(expected, markers[i].bare, slots[i].bare);
    expected = replace_all(expected, markers[i].quoted, slots[i].quoted);
  }
  FUZZ_EXPECT(fill_script_template(tmpl, slots) == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::text_of(data, size);
  check_powershell(text);
  check_single_line(text);
  check_plain_address(text);
  FuzzedDataProvider input(data, size);
  check_template_fill(input);
  return 0;
}
