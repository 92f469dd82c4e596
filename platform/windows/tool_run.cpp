/*
 * Starts a program, waits for it up to a limit, and returns its two output streams with its exit
 * code. run_tool makes one pipe per stream, gives the writing ends to the child, and lets two
 * threads empty the pipes while it waits. The order of closing, reading, waiting and joining
 * matters, because a reader finishes only when the last writing end is closed.
 */
#include "platform/windows/tool_run.h"

#include <thread>

#include "platform/paths.h"
#include "platform/windows/hidden_spawn.h"
#include "platform/windows/unicode.h"
#include "platform/windows/win_error.h"

namespace quillon::platform {
namespace fs = std::filesystem;

namespace {

struct Pipe {
  UniqueHandle read;   // ours
  UniqueHandle write;  // the child's, inheritable
};

Result<Pipe> make_output_pipe() {
  // TRUE makes both ends inheritable; the reading end is then taken out of inheritance so that the
  // child gets no copy of it.
  SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, TRUE};
  Pipe pipe;
  if (!::CreatePipe(pipe.read.out(), pipe.write.out(), &attributes, 0)) return fail(last_error_text());
  if (!::SetHandleInformation(pipe.read.get(), HANDLE_FLAG_INHERIT, 0)) return fail(last_error_text());
  return pipe;
}

// Reads until every writer has closed its end.
std::string drain(HANDLE pipe) {
  std::string text;
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  return text;
}

std::optional<fs::path> system_folder() {
  wchar_t buffer[MAX_PATH];
  const UINT length = ::GetSystemDirectoryW(buffer, MAX_PATH);
  // On success the length leaves out the terminator; a value of MAX_PATH or more is the size a
  // larger buffer would need, so the buffer holds no path.
  if (length == 0 || length >= MAX_PATH) return std::nullopt;
  return fs::path(std::wstring(buffer, length));
}

bool is_file(const fs::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

std::optional<fs::path> find_system_tool(std::string_view file_name) {
  if (auto folder = system_folder(); folder && is_file(*folder / widen(file_name))) return *folder / widen(file_name);
  return find_program_on_path(file_name);
}

Result<ToolOutput> run_tool(const fs::path& program, const std::vector<std::string>& arguments,
                            std::chrono::milliseconds limit) {
  auto out = make_output_pipe();
  if (!out) return fail(out.error());
  auto err = make_output_pipe();
  if (!err) return fail(err.error());
  const UniqueHandle input = open_null_device(GENERIC_READ);
  auto spawned = spawn_hidden(program, arguments, {input.get(), out->write.get(), err->write.get()});
  out->write.reset();  // from here on only the child holds the writing ends
  err->write.reset();
  if (!spawned) return fail(spawned.error());

  ToolOutput result;
  // The pipes are emptied during the wait because their buffers are finite: a child that fills one
  // blocks in its write and would not exit by itself.
  std::thread error_reader([&] { result.standard_error = drain(err->read.get()); });
  std::thread output_reader([&] { result.standard_output = drain(out->read.get()); });
  const HANDLE process = spawned->process.get();
  // TerminateProcess only requests the end, so the second wait is needed before the exit code is
  // final.
  if (::WaitForSingleObject(process, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) {
    ::TerminateProcess(process, 1);
    ::WaitForSingleObject(process, INFINITE);
  }
  // Both threads write into result by reference, so they must be joined before it is returned.
  output_reader.join();
  error_reader.join();
  if (!::GetExitCodeProcess(process, &result.exit_code)) result.exit_code = 1;
  return result;
}

}  // namespace quillon::platform
