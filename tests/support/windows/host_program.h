#pragma once
// A Linux program (a real proxy from Debian) running beside a Windows test under Wine, started by
// tests/support/windows/host_broker.py, which runs the test (QUILLON_HOST_BROKER names it).

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/loopback_sockets.h"

namespace quillon::tests {

class HostProgram {
 public:
  // Starts argv (argv[0] a Linux program; arguments that are Windows paths are handed over as
  // their Linux paths) with its output appended to `log`, or discarded when it is empty. Throws
  // when there is no broker or the program cannot be started.
  HostProgram(const std::vector<std::string>& argv, const std::filesystem::path& log);
  ~HostProgram();
  HostProgram(const HostProgram&) = delete;
  HostProgram& operator=(const HostProgram&) = delete;

  bool running();
  // Ends the program and its children; harmless when it has already ended.
  void stop();

 private:
  std::string ask(const std::string& line);

  sockets::Socket broker_ = sockets::kNoSocket;
  bool stopped_ = false;
};

}  // namespace quillon::tests
