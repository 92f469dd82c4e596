/*
 * Starts and controls a Linux program through a broker on a loopback port. One connection serves
 * the object's whole life: a JSON request starts the program, then plain words ask about it or
 * stop it, each answered by one line. Requests and answers must therefore strictly alternate.
 */
#include "tests/support/windows/host_program.h"

#include <windows.h>

#include <cctype>
#include <memory>
#include <stdexcept>

#include "base/json.h"
#include "platform/windows/unicode.h"
#include "tests/support/platform_support.h"

namespace quillon::tests {
namespace {

// Wine's own call for the Linux path of a Windows path; the caller frees the answer.
using UnixFileName = char* (*)(const wchar_t*);

std::string linux_path(const std::string& windows_path) {
  // Looked up at run time because only Wine's kernel32 exports it; on real Windows the pointer is
  // null.
  static const auto convert = reinterpret_cast<UnixFileName>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!convert) throw std::runtime_error("not running under Wine: no Linux programs to start");
  // Wine allocates the answer on the process heap, so it must go back through HeapFree, not free
  // or delete.
  const std::unique_ptr<char, void (*)(char*)> path(convert(platform::widen(windows_path).c_str()),
                                                    [](char* p) { ::HeapFree(::GetProcessHeap(), 0, p); });
  if (!path) throw std::runtime_error("no Linux path for " + windows_path);
  return path.get();
}

bool is_windows_path(const std::string& text) {
  return text.size() > 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':' && text[2] == '\\';
}

// Reads byte by byte so that nothing after the newline is taken from the socket. A closed or
// failed connection also ends the line, which may then be empty.
std::string line_from(sockets::Socket socket) {
  std::string line;
  char c = 0;
  while (sockets::receive(socket, &c, 1) == 1 && c != '\n') line.push_back(c);
  return line;
}

}  // namespace

HostProgram::HostProgram(const std::vector<std::string>& argv, const std::filesystem::path& log) {
  const auto broker = environment_variable("QUILLON_HOST_BROKER");
  // The variable holds the port and a token: 4711:abc means port 4711 and token abc.
  const size_t colon = broker ? broker->find(':') : std::string::npos;
  if (colon == std::string::npos)
    throw std::runtime_error(
        "QUILLON_HOST_BROKER is not set: run the test through tests/support/windows/host_broker.py");
  Json request = Json::object();
  request["token"] = broker->substr(colon + 1);
  request["argv"] = Json::array();
  for (const std::string& argument : argv)
    request["argv"].push_back(is_windows_path(argument) ? linux_path(argument) : argument);
  request["log"] = log.empty() ? "" : linux_path(platform::path_text(log));

  broker_ = sockets::connect_loopback(static_cast<std::uint16_t>(std::stoi(broker->substr(0, colon))));
  if (broker_ == sockets::kNoSocket) throw std::runtime_error("the host broker does not answer");
  // With exceptions off, bad JSON gives a discarded value that is not an object, so an empty or
  // broken answer ends in the throw below with no reason attached.
  const Json answer = Json::parse(ask(request.dump()), nullptr, false);
  if (!answer.is_object() || !answer.contains("pid"))
    throw std::runtime_error("cannot start " + argv.front() + ": " +
                             (answer.is_object() ? answer.value("error", "") : ""));
}

HostProgram::~HostProgram() {
  stop();
  sockets::close_socket(broker_);
}

bool HostProgram::running() { return !stopped_ && ask("running") == "yes"; }

void HostProgram::stop() {
  // Makes a second stop, such as the destructor's after an explicit one, send nothing.
  if (stopped_) return;
  ask("stop");
  stopped_ = true;
}

std::string HostProgram::ask(const std::string& line) {
  sockets::send_all(broker_, line + "\n");
  return line_from(broker_);
}

}  // namespace quillon::tests
