#include "tests/support/proxy_daemons.h"
#include "tests/support/windows/host_program.h"

namespace quillon::tests {

// Under Wine the daemons are Linux programs, started beside the test by the host broker.
struct ProxyDaemon::Process {
  Process(const std::vector<std::string>& argv, const std::filesystem::path& log) : program(argv, log) {}
  HostProgram program;
};

ProxyDaemon::ProxyDaemon(ProxyDaemon&& other) noexcept = default;
ProxyDaemon::~ProxyDaemon() = default;

std::unique_ptr<ProxyDaemon::Process> ProxyDaemon::start_process(const std::vector<std::string>& argv,
                                                                 const std::filesystem::path& log) {
  return std::make_unique<Process>(argv, log);
}

// A Linux program's listener shows process id 0 to a Windows program under Wine.
std::optional<std::string> ProxyDaemon::listener_name() const { return std::nullopt; }

}  // namespace quillon::tests
