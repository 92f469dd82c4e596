/*
 * Fills a buffer with random bytes from the kernel, retrying when a signal interrupts.
 */
#include "platform/secure_random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace quillon::platform {

Status fill_secure_random(std::span<std::uint8_t> buffer) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const ssize_t n = ::getrandom(buffer.data() + filled, buffer.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(std::strerror(errno));
    }
    // A large request can be answered in part, so the loop asks for the rest.
    filled += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace quillon::platform
