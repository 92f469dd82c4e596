#pragma once
// Writing outside text into YAML: the content of a double-quoted scalar, and the test for a value
// that can stand bare in an address position without changing the document's structure.

#include <string>
#include <string_view>

namespace quillon {

// The text as the inside of a YAML double-quoted scalar: backslash and double quote escaped, every
// control character and line break written as an escape sequence. Invalid UTF-8 is replaced by
// U+FFFD first (a YAML document is UTF-8). Text without such characters comes back unchanged.
std::string yaml_escape(std::string_view text);

// The text between double quotes.
std::string yaml_quoted(std::string_view text);

// True when the text holds only ASCII letters, digits and . : _ - (the characters of an IP
// address or a host name), is not "-", does not end with ":" and is none of YAML's null words, so
// it can be written bare as a plain scalar or inside one.
bool is_bare_yaml_address(std::string_view text);

}  // namespace quillon
