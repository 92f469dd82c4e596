/*
 * Checks two separate yes-or-no rules for a call that arrives over the bus: whether it is the one
 * method answered, sent by a named sender, and whether the sender's user is the one running this
 * program.
 */
#include "desktop/gtk/caller_check.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillon::desktop::gtk {
namespace {

TEST(CallerCheck, OnlyInvokeThroughTheBusIsAnswered) {
  struct Case {
    std::string_view method;
    std::optional<std::string_view> sender;
    bool answered;
  };
  const std::vector<Case> cases{
      {"Invoke", ":1.42", true},  {"Invoke", std::nullopt, false},
      {"invoke", ":1.42", false}, {"Introspect", ":1.42", false},
      {"", ":1.42", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_invoke_call(c.method, c.sender), c.answered) << c.method << " " << c.sender.value_or("(none)");
}

TEST(CallerCheck, OnlyTheProgramsOwnUserMayForwardCommands) {
  struct Case {
    std::optional<std::uint32_t> bus_user;
    std::uint32_t own_user;
    bool allowed;
  };
  // The ids must be equal, and user 0 gets no exception in either direction. An unknown user is
  // refused even when the own user is 0, so a missing answer must never be read as 0.
  const std::vector<Case> cases{
      {1000, 1000, true},       {0, 0, true},      {0, 1000, false},
      {1001, 1000, false},      {65534, 0, false}, {std::nullopt, 1000, false},
      {std::nullopt, 0, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_own_user(c.bus_user, c.own_user), c.allowed)
        << (c.bus_user ? std::to_string(*c.bus_user) : "(no answer)") << " vs " << c.own_user;
}

}  // namespace
}  // namespace quillon::desktop::gtk
