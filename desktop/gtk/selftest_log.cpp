/*
 * Appends events to the file named in the environment, and gives the tests a value-free summary of
 * a command's result and an artificial delay. The file is opened and closed for every event, so no
 * descriptor is kept between them.
 */
#include "desktop/gtk/selftest_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>

namespace quillon::desktop::gtk {

void selftest_note(Json event) {
  const char* file = std::getenv("QUILLON_SELFTEST_FILE");
  if (!file || !*file) return;
  // Orders the threads of this process. O_APPEND puts each write at the file's end even when
  // another process writes there too.
  static std::mutex one_writer;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  event["unix_ms"] = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  const std::string line = to_compact_json(event) + "\n";
  std::lock_guard<std::mutex> held(one_writer);
  const int fd = ::open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  (void)!::write(fd, line.data(), line.size());
  ::close(fd);
}

// A record {"a":1,"b":2} becomes {"outcome":"ok","keys":["a","b"]}; a list gives
// {"outcome":"ok","type":"array"}.
Json selftest_outcome(const CommandOutcome& outcome) {
  Json shape = Json::object();
  switch (outcome.kind) {
    case CommandOutcome::Kind::ok: {
      shape["outcome"] = "ok";
      if (outcome.value.is_object()) {
        Json keys = Json::array();
        for (const auto& [key, value] : outcome.value.items()) keys.push_back(key);
        shape["keys"] = std::move(keys);
      } else {
        shape["type"] = outcome.value.type_name();
      }
      break;
    }
    case CommandOutcome::Kind::failed:
      shape["outcome"] = "failed";
      shape["text"] = outcome.text;
      break;
    case CommandOutcome::Kind::rejected:
      shape["outcome"] = "rejected";
      shape["text"] = outcome.text;
      break;
  }
  return shape;
}

std::chrono::milliseconds selftest_answer_delay(std::string_view command) {
  const char* slow = std::getenv("QUILLON_SELFTEST_SLOW_COMMAND");
  if (!slow) return {};
  const std::string_view setting(slow);
  // The last colon splits the setting, so a command name may contain colons itself: "scan:500"
  // delays "scan" by 500 ms. Text that is not a number reads as 0, no delay.
  const size_t colon = setting.rfind(':');
  if (colon == std::string_view::npos || setting.substr(0, colon) != command) return {};
  return std::chrono::milliseconds(std::strtol(slow + colon + 1, nullptr, 10));
}

}  // namespace quillon::desktop::gtk
