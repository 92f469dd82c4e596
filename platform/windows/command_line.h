#pragma once
// A process command line that CommandLineToArgvW (and the C runtime's argv) splits back into
// exactly the program and arguments given.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::platform {

// The argument as one token: left as it is when it has no blank, tab or quote and is not empty;
// otherwise quoted, with backslashes doubled where they precede a quote.
std::wstring quote_argument(std::wstring_view argument);

// The program path always quoted (the first token is split by other rules, and a path cannot
// hold a quote), then each argument, separated by single blanks. Arguments are UTF-8.
std::wstring make_command_line(const std::filesystem::path& program, const std::vector<std::string>& arguments);

}  // namespace quillon::platform
