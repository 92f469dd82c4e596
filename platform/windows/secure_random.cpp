/*
 * Fills a buffer with random bytes from the system's preferred generator, stopping with an error
 * at the first failed call; an empty buffer succeeds at once.
 */
#include "platform/secure_random.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <climits>
#include <cstdio>

namespace quillon::platform {

Status fill_secure_random(std::span<std::uint8_t> buffer) {
  while (!buffer.empty()) {
    // The call takes a 32-bit length, so a larger buffer needs several rounds.
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(buffer.size(), ULONG_MAX));
    const NTSTATUS status = ::BCryptGenRandom(nullptr, buffer.data(), chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) {
      char text[48];
      std::snprintf(text, sizeof text, "BCryptGenRandom: status 0x%08lx", static_cast<unsigned long>(status));
      return fail(text);
    }
    buffer = buffer.subspan(chunk);
  }
  return {};
}

}  // namespace quillon::platform
