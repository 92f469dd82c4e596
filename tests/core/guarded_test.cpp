/*
 * Checks when Guarded refuses its lock: after an exception leaves the scope holding it, or after
 * mark_damaged. Ordinary use and exceptions handled inside the scope leave it usable.
 */
#include "core/guarded.h"

#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace quillon {
namespace {

TEST(Guarded, AnExceptionEscapingWhileHeldDamagesTheLock) {
  Guarded<int> value(1);
  EXPECT_THROW(
      {
        auto held = value.lock();
        ASSERT_TRUE(held);
        **held = 2;
        throw std::runtime_error("boom");
      },
      std::runtime_error);
  auto again = value.lock();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "状态锁异常");
}

TEST(Guarded, NormalUseLeavesItHealthyAndIsExclusive) {
  Guarded<int> counter(0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      // The temporary from lock() lives to the end of the statement, so the whole increment is
      // covered. Overlapping increments could lose updates and end below 4 * 10000 = 40000.
      for (int i = 0; i < 10000; ++i) **counter.lock() += 1;
    });
  for (auto& t : threads) t.join();
  auto held = counter.lock();
  ASSERT_TRUE(held);
  EXPECT_EQ(**held, 40000);
}

TEST(Guarded, AnExceptionCaughtInsideTheScopeDoesNotDamage) {
  Guarded<int> value(1);
  {
    auto held = value.lock();
    try {
      throw std::runtime_error("handled");
    } catch (const std::exception&) {
    }
  }
  EXPECT_TRUE(value.lock());
  value.mark_damaged();
  EXPECT_FALSE(value.lock());
}

}  // namespace
}  // namespace quillon
