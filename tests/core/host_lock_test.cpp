#include "core/host_lock.h"

#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include "core/work_cancellation.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;

// Tasks that ask for the lock one after another get it in that order, each only after the one
// before let go; none of them holds a thread while it waits.
TEST(HostLock, TasksGetTheLockInTheOrderTheyAskedAndWakeWhenItIsFree) {
  asio::io_context io;  // one thread: a task that blocked it would stop every other task
  HostLock lock;
  std::vector<int> order;
  std::vector<std::future<void>> done;
  for (int i = 0; i < 5; ++i)
    done.push_back(asio::co_spawn(
        io,
        [&, i]() -> asio::awaitable<void> {
          auto permit = co_await lock.acquire();
          order.push_back(i);
          asio::steady_timer hold(co_await asio::this_coro::executor, 5ms);
          co_await hold.async_wait(asio::use_awaitable);
          order.push_back(i);
        },
        asio::use_future));
  io.run_for(10s);
  for (auto& d : done) ASSERT_EQ(d.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(order, (std::vector<int>{0, 0, 1, 1, 2, 2, 3, 3, 4, 4}));
  EXPECT_FALSE(lock.held());
}

// A thread that is not a task (the exit cleanup) waits with a limit; when it gives up, the lock
// still passes on to whoever asks next.
TEST(HostLock, ABlockingWaiterGivesUpAfterItsLimitAndTheLockPassesOn) {
  HostLock lock;
  auto first = lock.acquire_for(1s);
  ASSERT_TRUE(first);
  EXPECT_FALSE(lock.acquire_for(30ms));  // gives up: the holder keeps it

  std::optional<HostLock::Permit> release_me = std::move(first);
  std::promise<bool> later;
  std::thread waiter([&] { later.set_value(lock.acquire_for(5s).has_value()); });
  std::this_thread::sleep_for(20ms);
  release_me.reset();
  EXPECT_TRUE(later.get_future().get());
  waiter.join();
  EXPECT_FALSE(lock.held());
}

TEST(HostLock, ABlockingWaiterIsWokenByATaskThatLetsGo) {
  asio::io_context io;
  HostLock lock;
  std::promise<void> holding;
  auto task = asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto permit = co_await lock.acquire();
        holding.set_value();
        asio::steady_timer hold(co_await asio::this_coro::executor, 50ms);
        co_await hold.async_wait(asio::use_awaitable);
      },
      asio::use_future);
  std::thread loop([&] { io.run_for(10s); });
  holding.get_future().wait();
  EXPECT_TRUE(lock.acquire_for(5s).has_value());
  loop.join();
  task.get();
}

TEST(WorkCancellation, CancelsEveryTokenTakenBeforeAndNoneTakenAfter) {
  WorkCancellation work;
  const std::stop_token early = work.token();
  const std::stop_token also_early = work.token();
  work.cancel_all();
  const std::stop_token late = work.token();
  EXPECT_TRUE(early.stop_requested());
  EXPECT_TRUE(also_early.stop_requested());
  EXPECT_FALSE(late.stop_requested());
}

TEST(WorkCancellation, UntilCancelledEndsOnlyOnceTheWorkIsCancelled) {
  asio::io_context io;
  WorkCancellation work;
  auto waiting = asio::co_spawn(io, until_cancelled(work.token()), asio::use_future);
  io.run_for(120ms);
  EXPECT_EQ(waiting.wait_for(0s), std::future_status::timeout);
  work.cancel_all();
  io.restart();
  io.run_for(2s);
  EXPECT_EQ(waiting.wait_for(0s), std::future_status::ready);
}

}  // namespace
}  // namespace quillon
