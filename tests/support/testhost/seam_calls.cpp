/*
 * Numbers calls as they begin, logs each one, and kills the process on the chosen side of the
 * chosen call. The number that begin hands out must come back to end, which is how a call is
 * matched when several overlap.
 */
#include "tests/support/testhost/seam_calls.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <charconv>

namespace quillon::tests {
namespace {

[[noreturn]] void die_now() {
  ::kill(::getpid(), SIGKILL);
  ::_exit(137);  // not reached
}

}  // namespace

std::optional<KillPoint> parse_kill_point(std::string_view text) {
  KillPoint point;
  const auto colon = text.find(':');
  const std::string_view number = text.substr(0, colon);
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), point.call);
  // The whole number part must be digits of a value from 1 up: "3:after" gives call 3 with after
  // true, while "0", "3x" and ":after" give none.
  if (error != std::errc{} || end != number.data() + number.size() || point.call < 1) return std::nullopt;
  if (colon == std::string_view::npos) return point;
  const std::string_view side = text.substr(colon + 1);
  if (side != "before" && side != "after") return std::nullopt;
  point.after = side == "after";
  return point;
}

SeamCalls::SeamCalls(std::optional<KillPoint> kill_at, const std::optional<std::filesystem::path>& log)
    : kill_at_(kill_at) {
  if (log) log_fd_ = ::open(log->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

SeamCalls::~SeamCalls() {
  if (log_fd_ >= 0) ::close(log_fd_);
}

std::int64_t SeamCalls::begin(std::string_view name) {
  // Counting and writing share one lock, so the log lines stand in number order even with several
  // threads.
  std::lock_guard<std::mutex> held(mutex_);
  const std::int64_t number = ++count_;
  if (log_fd_ >= 0) {
    const std::string line = std::to_string(number) + " " + std::string(name) + "\n";
    (void)!::write(log_fd_, line.data(), line.size());  // one write: the line is whole or absent
  }
  if (kill_at_ && *kill_at_ == KillPoint{number, false}) die_now();
  return number;
}

void SeamCalls::end(std::int64_t number) {
  // The call has returned by now, so its effect is in place when the process dies.
  if (kill_at_ && *kill_at_ == KillPoint{number, true}) die_now();
}

}  // namespace quillon::tests
