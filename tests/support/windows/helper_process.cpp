#include "tests/support/testhost/helper_process.h"

#include "tests/support/windows/host_program.h"

namespace quillon::tests {

// Under Wine the helpers are Linux programs, started beside the test by the host broker.
struct HelperProcess::Process {
  Process(const std::vector<std::string>& argv, const std::filesystem::path& log) : program(argv, log) {}
  HostProgram program;
};

HelperProcess::HelperProcess(std::vector<std::string> argv, std::filesystem::path log)
    : process_(std::make_unique<Process>(argv, log)) {}

HelperProcess::~HelperProcess() = default;

bool HelperProcess::running() { return process_->program.running(); }

void HelperProcess::stop() { process_->program.stop(); }

}  // namespace quillon::tests
