// JSON text from outside (base/json.h): the depth-limited reader takes exactly the text the
// library takes whose nesting stays within the limit, and what it takes prints and reads back alike.
#include <string>

#include "base/json.h"
#include "fuzz/fuzz_expect.h"

namespace {

// The deepest nesting of brackets outside strings, up to the first NUL, where the library's reader
// ends its input; for valid JSON, the depth of its value.
int bracket_depth(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  int depth = 0;
  int deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = quillon::fuzz::text_of(data, size);
  const quillon::Json parsed = quillon::parse_json_or_discarded(text);
  const bool expected = quillon::Json::accept(text) && bracket_depth(text) <= quillon::kJsonNestingLimit;
  FUZZ_EXPECT(parsed.is_discarded() != expected);
  if (parsed.is_discarded()) return 0;
  const std::string printed = quillon::to_compact_json(parsed);
  const quillon::Json again = quillon::parse_json_or_discarded(printed);
  FUZZ_EXPECT(!again.is_discarded());
  FUZZ_EXPECT(quillon::to_compact_json(again) == printed);
  return 0;
}
