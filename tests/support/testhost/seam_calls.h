#pragma once
// The calls the test host's seams receive, numbered from 1 in the order they begin. An end-to-end
// test names one call and a side of it, and the process ends with SIGKILL right there: before the
// call reaches the host, or after the host has its effect. A log of the calls (one line each,
// written before the call runs, so it survives the kill) lets the test first run a flow once and
// count its steps.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quillon::tests {

struct KillPoint {
  std::int64_t call = 0;  // 1 is the first call
  bool after = false;     // false: just before the call
  bool operator==(const KillPoint&) const = default;
};

// "<n>", "<n>:before" or "<n>:after" with n ≥ 1; none for anything else.
std::optional<KillPoint> parse_kill_point(std::string_view text);

class SeamCalls {
 public:
  SeamCalls(std::optional<KillPoint> kill_at, const std::optional<std::filesystem::path>& log);
  ~SeamCalls();
  SeamCalls(const SeamCalls&) = delete;
  SeamCalls& operator=(const SeamCalls&) = delete;

  // Runs `call` as the next numbered call named `name` (the seam and what it asks).
  template <class Call>
  auto run(std::string_view name, Call&& call) {
    const std::int64_t number = begin(name);
    auto result = call();
    end(number);
    return result;
  }

 private:
  std::int64_t begin(std::string_view name);
  void end(std::int64_t number);

  std::mutex mutex_;
  std::int64_t count_ = 0;
  std::optional<KillPoint> kill_at_;
  int log_fd_ = -1;
};

}  // namespace quillon::tests
