// From quick setup to a running shield on the loopback set-up, split into its stages: local VPN
// detection, the ISP protocol probe through the local VPN, the proxy core's preparation and
// readiness, and the system proxy takeover. Reported as counters in milliseconds per run.
//
// The local VPN and the static ISP are Debian's microsocks on free loopback ports; the proxy core
// is the tests' fake core (build the tests first, or name it with QUILLON_FAKE_MIHOMO); the system
// proxy is GNOME's setting in a private keyfile. Nothing of this machine's own settings changes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/wait.h>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "hostnet/system_proxy.h"
#include "localvpn/isp_protocol.h"
#include "localvpn/local_vpn_detection.h"
#include "platform/linux/gsettings_system_proxy.h"
#include "platform/network_inventory.h"
#include "platform/paths.h"
#include "profile/store.h"
#include "shield/mihomo_process.h"

namespace {
namespace fs = std::filesystem;
using namespace std::chrono;
using namespace quillon;

// Binding with port 0 lets the system choose a free port, which getsockname then reads back. The
// socket is closed before returning, so the number is not reserved for the caller.
std::uint16_t free_port() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(s);
  return ntohs(address.sin_port);
}

std::optional<fs::path> fake_core() {
  // The named file wins and is taken without a check; the built path below has to be a regular
  // file.
  if (const char* named = std::getenv("QUILLON_FAKE_MIHOMO")) return fs::path(named);
  const auto self = platform::own_executable_path();
  if (!self) return std::nullopt;
  // Two levels up from the executable: build/bench/x leads to
  // build/tests/shield_process/fake_mihomo.
  const fs::path built = self->parent_path().parent_path() / "tests" / "shield_process" / "fake_mihomo";
  std::error_code ec;
  return fs::is_regular_file(built, ec) ? std::optional<fs::path>(built) : std::nullopt;
}

// Ties a child proxy process to this object's lifetime: the constructor starts it, and the
// destructor kills it and waits for it so that no zombie remains.
struct Microsocks {
  pid_t pid = -1;
  explicit Microsocks(std::uint16_t port) {
    pid = ::fork();
    if (pid == 0) {
      // Sends the child's output to /dev/null so that it does not mix with the benchmark's report.
      const int quiet = ::open("/dev/null", O_WRONLY);
      ::dup2(quiet, 1);
      ::dup2(quiet, 2);
      // execlp returns only on failure; _exit then ends the child without running the parent's
      // exit handlers or flushing its copied buffers.
      const std::string p = std::to_string(port);
      ::execlp("microsocks", "microsocks", "-i", "127.0.0.1", "-p", p.c_str(), nullptr);
      ::_exit(127);
    }
    // A fixed pause that gives the child time to start listening before the first connection.
    std::this_thread::sleep_for(milliseconds(200));
  }
  ~Microsocks() {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
};

double ms_since(steady_clock::time_point start) {
  return duration<double, std::milli>(steady_clock::now() - start).count();
}

// Each stage feeds the next: detection fills the local VPN settings, the probe and the profile use
// them, and the prepared runtime gives the core its configuration path. Every stage adds its time
// to its own sum, which is averaged at the end.
void BM_QuickSetupToRunningShield(benchmark::State& state) {
  const auto core = fake_core();
  if (!core) return state.SkipWithError("fake core not found: build the tests or set QUILLON_FAKE_MIHOMO");
  // mkdtemp writes the chosen name over the X's, so it needs a modifiable string.
  std::string pattern = (fs::temp_directory_path() / "quillon-bench-XXXXXX").string();
  const fs::path root = ::mkdtemp(pattern.data());
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  ::setenv("GSETTINGS_BACKEND", "keyfile", 1);
  ::setenv("FAKE_MIHOMO_MODE", "listen", 1);
  fs::create_directories(app_data_dir() / "bin");
  fs::copy_file(*core, app_data_dir() / "bin" / "mihomo");

  const std::uint16_t vpn_port = free_port(), isp_port = free_port();
  // Both proxies start before the loop and run until the function returns, so their start-up
  // pauses are not measured.
  Microsocks vpn(vpn_port), isp(isp_port);
  // Must come after the environment is set: GLib chooses its default settings backend once per
  // process, and choosing it earlier could leave the desktop's own settings in use.
  platform::GsettingsSystemProxy system_proxy;
  Services services;
  services.system_proxy = &system_proxy;
  services.network = &platform::system_network_inventory();
  const std::array<std::uint16_t, 1> vpn_ports = {vpn_port};
  IspLandingConfig landing;
  landing.enabled = true;
  landing.server = "127.0.0.1";
  landing.port = isp_port;
  asio::io_context io;

  double detection = 0, protocol = 0, readiness = 0, takeover = 0;
  // The framework's own time covers the whole body, including stopping the core and restoring the
  // proxy; the counters leave those two out.
  for (auto _ : state) {
    auto start = steady_clock::now();
    const LocalVpnDetection found = detect_local_vpn(runtime_dir(), services, vpn_ports);
    LocalVpnConfig local;
    local.kind = found.kind;
    local.protocol = found.protocol;
    local.host = found.host;
    local.port = found.port;
    detection += ms_since(start);

    start = steady_clock::now();
    auto probed = asio::co_spawn(io, detect_isp_protocol(landing, local), asio::use_future);
    // Clears the stopped state that the previous run() left behind. Without it, run() would return
    // at once from the second iteration on, and get() would wait forever.
    io.restart();
    io.run();
    // The coroutine has finished when run() returns, so get() does not wait here; it rethrows an
    // exception the coroutine let out.
    benchmark::DoNotOptimize(probed.get());
    protocol += ms_since(start);

    ServerProfile profile;
    profile.relay_mode = RelayMode::local_vpn;
    profile.local_vpn = local;
    profile.isp_landing = landing;
    start = steady_clock::now();
    auto prepared = prepare_mihomo_runtime(profile, RoutingMode::rule);
    // A failed preparation is wrapped in the type start_mihomo returns, so the one check below
    // handles both failures.
    auto started =
        prepared ? start_mihomo(prepared->config_path) : Result<platform::ProcessHandle>(fail(prepared.error()));
    readiness += ms_since(start);
    if (!started) return state.SkipWithError(started.error().c_str());

    start = steady_clock::now();
    auto taken = take_over_system_proxy(system_proxy, runtime_dir(), 17890);
    takeover += ms_since(start);
    if (!taken) return state.SkipWithError(taken.error().c_str());

    // Undoes this run's core start and takeover, so the next iteration measures them afresh.
    stop_mihomo(*started);
    (void)restore_system_proxy(system_proxy, runtime_dir(), 17890);
  }
  // The sums become means per run: 500 ms over 5 runs is reported as 100.
  const double runs = static_cast<double>(state.iterations());
  state.counters["detection_ms"] = detection / runs;
  state.counters["isp_probe_ms"] = protocol / runs;
  state.counters["core_ready_ms"] = readiness / runs;
  state.counters["takeover_ms"] = takeover / runs;
  state.counters["total_ms"] = (detection + protocol + readiness + takeover) / runs;
  fs::remove_all(root);
}
BENCHMARK(BM_QuickSetupToRunningShield)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
