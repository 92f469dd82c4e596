/*
 * Locates the built test host program and detects a listening port by connecting to it.
 */
#include "tests/support/testhost/helper_process.h"

#include <cstdlib>

#include "tests/support/loopback_sockets.h"

namespace quillon::tests {

std::filesystem::path quillon_testhost_program() {
  const char* dir = std::getenv("QUILLON_BUILD_DIR");
  // Without the variable the path is relative to the current folder.
  return std::filesystem::path(dir ? dir : ".") / "tests" / "support" / "testhost" / "quillon_testhost";
}

bool wait_for_port(std::uint16_t port, std::chrono::milliseconds limit) {
  return wait_until(
      [port] {
        // Each successful probe is a real connection closed at once, so the server sees one extra
        // client that sends nothing.
        const sockets::Socket connection = sockets::connect_loopback(port);
        if (connection == sockets::kNoSocket) return false;
        sockets::close_socket(connection);
        return true;
      },
      limit);
}

}  // namespace quillon::tests
