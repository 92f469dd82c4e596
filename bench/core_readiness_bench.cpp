// Readiness overhead of the proxy core start: the time from launching a stand-in core that
// starts listening on 127.0.0.1:17890 after a set delay until start_mihomo returns, minus that
// delay. Reported per delay as the median and the worst of the runs (milliseconds).
//
// The stand-in is the tests' fake core (build/tests/shield_process/fake_mihomo, or the file named
// by QUILLON_FAKE_MIHOMO); build the tests first.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "shield/mihomo_process.h"

namespace {
namespace fs = std::filesystem;
using namespace std::chrono;

std::optional<fs::path> fake_core() {
  if (const char* named = std::getenv("QUILLON_FAKE_MIHOMO")) return fs::path(named);
  const auto self = quillon::platform::own_executable_path();
  if (!self) return std::nullopt;
  const fs::path built = self->parent_path().parent_path() / "tests" / "shield_process" / "fake_mihomo";
  std::error_code ec;
  return fs::is_regular_file(built, ec) ? std::optional<fs::path>(built) : std::nullopt;
}

// A private app data folder whose "bin/mihomo" is the fake core.
struct BenchHome {
  fs::path root;
  quillon::MihomoPlaces places;

  explicit BenchHome(const fs::path& core) {
    std::string pattern = (fs::temp_directory_path() / "quillon-bench-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    places = {std::nullopt, std::nullopt, root / "quillon"};
    fs::create_directories(places.runtime_dir());
    fs::create_directories(places.app_data_dir / "bin");
    fs::create_symlink(core, places.app_data_dir / "bin" / "mihomo");
    ::unsetenv("QUILLON_SAFE_MODE");
  }
  ~BenchHome() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

void CoreReadinessOverhead(benchmark::State& state) {
  const auto core = fake_core();
  if (!core) {
    state.SkipWithError("fake core not found: build the tests or set QUILLON_FAKE_MIHOMO");
    return;
  }
  const milliseconds delay(state.range(0));
  BenchHome home(*core);
  ::setenv("FAKE_MIHOMO_MODE", ("listen_after=" + std::to_string(delay.count())).c_str(), 1);
  const fs::path config = home.places.runtime_dir() / "config.yaml";

  std::vector<double> overheads_ms;
  for (auto _ : state) {
    const auto begin = steady_clock::now();
    auto started = quillon::start_mihomo(home.places, config);
    const auto elapsed = steady_clock::now() - begin;
    if (!started) {
      state.SkipWithError(started.error().c_str());
      break;
    }
    const double overhead_ms = duration<double, std::milli>(elapsed - delay).count();
    overheads_ms.push_back(overhead_ms);
    state.SetIterationTime(std::max(overhead_ms, 0.0) / 1000.0);
    quillon::stop_mihomo(*started);
  }
  if (overheads_ms.empty()) return;
  std::sort(overheads_ms.begin(), overheads_ms.end());
  state.counters["median_ms"] = overheads_ms[overheads_ms.size() / 2];
  state.counters["worst_ms"] = overheads_ms.back();
}

BENCHMARK(CoreReadinessOverhead)
    ->ArgName("listen_delay_ms")
    ->Arg(0)
    ->Arg(200)
    ->Arg(1000)
    ->Iterations(15)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
