#include "platform/process_arguments.h"

#include <windows.h>
#include <shellapi.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "platform/windows/console_input.h"
#include "platform/windows/unicode.h"

namespace quillon::platform {
namespace {

struct LocalFreeDeleter {
  void operator()(wchar_t** arguments) const { ::LocalFree(arguments); }
};

// The console's code pages belong to the console window, which outlives this program: they are
// put back when it ends, as the user had them.
void restore_console_code_pages() {
  static const UINT output_page = ::GetConsoleOutputCP();
  static const UINT input_page = ::GetConsoleCP();
  std::atexit([] {
    if (output_page != 0) ::SetConsoleOutputCP(output_page);
    if (input_page != 0) ::SetConsoleCP(input_page);
  });
}

}  // namespace

std::vector<std::string> program_arguments(int argc, char** argv) {
  int count = 0;
  const std::unique_ptr<wchar_t*, LocalFreeDeleter> wide(::CommandLineToArgvW(::GetCommandLineW(), &count));
  if (!wide) return {argv, argv + argc};
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(narrow(wide.get()[i]));
  return arguments;
}

// Binary mode keeps the C runtime from turning "\n" into "\r\n" and from stopping at a Ctrl+Z
// byte. A console shows UTF-8 output once its output code page says so; what the user types
// there is read as UTF-16 and handed on as UTF-8.
void use_utf8_standard_streams() {
  restore_console_code_pages();
  ::SetConsoleOutputCP(CP_UTF8);
  ::SetConsoleCP(CP_UTF8);
  for (FILE* stream : {stdin, stdout, stderr}) ::_setmode(::_fileno(stream), _O_BINARY);
  if (auto* console = console_input_buffer()) std::cin.rdbuf(console);
}

}  // namespace quillon::platform
