// Compiled into every test program: makes the build folder and the tests' own tools known through
// the environment (QUILLON_BUILD_DIR, QUILLON_TEST_TOOLS) unless the caller already set them.
#include <cstdlib>

namespace {
const bool environment_ready = [] {
  ::setenv("QUILLON_BUILD_DIR", QUILLON_BUILD_DIR_DEFAULT, 0);
  ::setenv("QUILLON_TEST_TOOLS", QUILLON_TEST_TOOLS_DEFAULT, 0);
  return true;
}();
}  // namespace
