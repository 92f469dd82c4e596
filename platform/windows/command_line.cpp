/*
 * Builds a command line token by token, escaping each argument so that splitting the line gives
 * back the same text.
 */
#include "platform/windows/command_line.h"

#include "platform/windows/unicode.h"

namespace quillon::platform {

std::wstring quote_argument(std::wstring_view argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos)
    return std::wstring(argument);
  std::wstring quoted = L"\"";
  for (size_t i = 0;; ++i) {
    size_t backslashes = 0;
    while (i < argument.size() && argument[i] == L'\\') {
      ++i;
      ++backslashes;
    }
    if (i == argument.size()) {
      quoted.append(backslashes * 2, L'\\');  // they precede the closing quote
      break;
    }
    // The odd backslash escapes the quote itself: \" becomes \\\" (1 * 2 + 1 = 3).
    if (argument[i] == L'"') {
      quoted.append(backslashes * 2 + 1, L'\\');
    } else {
      quoted.append(backslashes, L'\\');
    }
    quoted.push_back(argument[i]);
  }
  quoted.push_back(L'"');
  return quoted;
}

std::wstring make_command_line(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  std::wstring line = L"\"" + program.native() + L"\"";
  for (const std::string& argument : arguments) line += L" " + quote_argument(widen(argument));
  return line;
}

}  // namespace quillon::platform
