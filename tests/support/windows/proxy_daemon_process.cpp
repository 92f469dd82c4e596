#include "tests/support/proxy_daemons.h"
#include "tests/support/windows/host_program.h"

namespace quillon::tests {

// Under Wine the daemons are Linux programs, started beside the test by the host broker.
struct ProxyDaemon::Process {
  Process(const std::vector<std::string>& argv, const std::filesystem::path& log) : program(argv, log) {}
  HostProgram program;
};

ProxyDaemon::ProxyDaemon(std::string name, std::uint16_t port)
    : name_(std::move(name)), port_(port), dir_(std::make_unique<TempDir>()) {}
ProxyDaemon::ProxyDaemon(ProxyDaemon&& other) noexcept = default;
ProxyDaemon::~ProxyDaemon() = default;

void ProxyDaemon::start_process(const std::vector<std::string>& argv, const std::filesystem::path& log) {
  process_ = std::make_unique<Process>(argv, log);
}

// A Linux program's listener shows process id 0 to a Windows program under Wine.
bool ProxyDaemon::listener_owner_known() const { return false; }

std::optional<std::string> ProxyDaemon::listener_name() const { return std::nullopt; }

}  // namespace quillon::tests
