/*
 * Sets QUILLON_SAFE_MODE to a range of values and checks that is_safe_mode and
 * ensure_not_safe_mode agree on each, with the guard returning an error exactly when the mode is
 * on.
 */
#include "core/safe_mode.h"

#include <gtest/gtest.h>

#include "tests/support/temp_env.h"

namespace quillon {
namespace {

TEST(SafeMode, OnlyOneAndTrueInAnyAsciiCaseSwitchItOn) {
  // The whole value must match: surrounding spaces, a trailing newline or a stray byte all leave
  // the mode off, as does a look-alike letter.
  const struct {
    std::optional<std::string> value;
    bool on;
  } cases[] = {
      {"1", true},           {"true", true},   {"TRUE", true},  {"True", true},    {"tRuE", true},
      {std::nullopt, false}, {"", false},      {"0", false},    {"yes", false},    {"on", false},
      {"2", false},          {" 1", false},    {"1 ", false},   {"true\n", false}, {"\ttrue", false},
      {"\xFF", false},       {"1\xFF", false}, {"truе", false},  // Cyrillic "е"
  };
  for (const auto& c : cases) {
    tests::ScopedEnv env("QUILLON_SAFE_MODE", c.value);
    EXPECT_EQ(is_safe_mode(), c.on) << (c.value ? *c.value : "(unset)");
    const auto guard = ensure_not_safe_mode();
    EXPECT_EQ(guard.has_value(), !c.on);
    if (!guard) {
      EXPECT_EQ(guard.error(), "当前处于 QUILLON_SAFE_MODE=1 安全模式，已拦截系统网络写操作。");
    }
  }
}

TEST(SafeMode, IsReadAfreshOnEveryCall) {
  tests::ScopedEnv off("QUILLON_SAFE_MODE", std::nullopt);
  EXPECT_FALSE(is_safe_mode());
  // Changed after the first read, so a result cached by that call would fail the next check.
  tests::ScopedEnv on("QUILLON_SAFE_MODE", "1");
  EXPECT_TRUE(is_safe_mode());
}

}  // namespace
}  // namespace quillon
