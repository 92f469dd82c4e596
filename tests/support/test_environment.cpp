// Compiled into every test program: makes the build folder and the tests' own tools known through
// the environment (QUILLON_BUILD_DIR, QUILLON_TEST_TOOLS) unless the caller already set them.
#include "tests/support/platform_support.h"

namespace {
const bool environment_ready = [] {
  using quillon::tests::environment_variable;
  using quillon::tests::set_environment_variable;
  if (!environment_variable("QUILLON_BUILD_DIR"))
    set_environment_variable("QUILLON_BUILD_DIR", QUILLON_BUILD_DIR_DEFAULT);
  if (!environment_variable("QUILLON_TEST_TOOLS"))
    set_environment_variable("QUILLON_TEST_TOOLS", QUILLON_TEST_TOOLS_DEFAULT);
  return true;
}();
}  // namespace
