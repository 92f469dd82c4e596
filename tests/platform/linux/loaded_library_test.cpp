/*
 * Checks opening a shared library by name and taking typed functions from it, with libc.so.6 as
 * the library that is present and made-up names for the error texts.
 */
#include "platform/linux/loaded_library.h"

#include <gtest/gtest.h>

#include <cstring>

namespace quillon::platform {
namespace {

TEST(LoadedLibrary, TakesNamedFunctionsAndNamesWhateverIsMissing) {
  auto libc = open_library("libc.so.6");
  ASSERT_TRUE(libc) << libc.error();
  // Takes the exact type from the header, so the call below uses the right signature.
  decltype(&std::strlen) length = nullptr;
  ASSERT_TRUE(take_function(*libc, "libc.so.6", "strlen", length));
  EXPECT_EQ(length("quillon"), 7U);

  int (*absent)() = nullptr;
  const Status missing = take_function(*libc, "libc.so.6", "quillon_no_such_function", absent);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "libc.so.6 has no quillon_no_such_function");

  auto nowhere = open_library("libquillon-no-such-library.so.1");
  ASSERT_FALSE(nowhere);
  // The rest of the text comes from the system, so only the start is compared.
  EXPECT_TRUE(nowhere.error().starts_with("libquillon-no-such-library.so.1 could not be loaded: ")) << nowhere.error();
}

}  // namespace
}  // namespace quillon::platform
