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
#include "platform/windows/win_handle.h"

namespace quillon::platform {
namespace {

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

bool is_missing(DWORD standard) {
  const HANDLE handle = ::GetStdHandle(standard);
  return handle == nullptr || handle == INVALID_HANDLE_VALUE || ::GetFileType(handle) == FILE_TYPE_UNKNOWN;
}

void reopen(FILE* stream, const char* device, const char* mode, DWORD standard) {
  if (!std::freopen(device, mode, stream)) return;
  ::SetStdHandle(standard, reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream))));
}

// quillon.exe is a window program, so a Start menu launch opens no console. Typed at a prompt, it
// gets no standard streams either: it borrows the prompt's console for those, and keeps the pipes
// and files its starter handed over.
void borrow_the_prompts_console() {
  const bool input = is_missing(STD_INPUT_HANDLE);
  const bool output = is_missing(STD_OUTPUT_HANDLE);
  const bool error = is_missing(STD_ERROR_HANDLE);
  if (!(input || output || error) || !::AttachConsole(ATTACH_PARENT_PROCESS)) return;
  if (input) reopen(stdin, "CONIN$", "r", STD_INPUT_HANDLE);
  if (output) reopen(stdout, "CONOUT$", "w", STD_OUTPUT_HANDLE);
  if (error) reopen(stderr, "CONOUT$", "w", STD_ERROR_HANDLE);
}

}  // namespace

std::vector<std::string> program_arguments(int argc, char** argv) {
  int count = 0;
  const LocalMemory<wchar_t*> wide(::CommandLineToArgvW(::GetCommandLineW(), &count));
  if (!wide) return {argv, argv + argc};
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(narrow(wide.get()[i]));
  return arguments;
}

// Binary mode keeps the C runtime from turning "\n" into "\r\n" and from stopping at a Ctrl+Z
// byte. A console shows UTF-8 output once its output code page says so; what the user types
// there is read as UTF-16 and handed on as UTF-8.
void use_utf8_standard_streams() {
  borrow_the_prompts_console();
  restore_console_code_pages();
  ::SetConsoleOutputCP(CP_UTF8);
  ::SetConsoleCP(CP_UTF8);
  for (FILE* stream : {stdin, stdout, stderr}) ::_setmode(::_fileno(stream), _O_BINARY);
  if (auto* console = console_input_buffer()) std::cin.rdbuf(console);
}

}  // namespace quillon::platform
