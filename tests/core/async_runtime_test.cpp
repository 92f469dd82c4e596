#include "core/async_runtime.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include "tests/support/run_task.h"

namespace quillon {
namespace {

// What a command's blocking step answers: the work's own value or failure one level deep, and a
// worker that failed (an exception escaped) as an error after the caller's prefix.
TEST(RunBlocking, AnswersOneResultWhateverTheWorkReturns) {
  AsyncRuntime runtime{1, 1};
  auto answer = [&](auto work, std::string_view prefix = {}) {
    return tests::run_task(
        runtime, [&]() -> asio::awaitable<Result<int>> { co_return co_await runtime.run_blocking(work, prefix); }());
  };
  const struct {
    const char* name;
    std::function<Result<int>()> work;
    Result<int> expected;
  } cases[] = {
      {"a value", [] { return Result<int>(7); }, 7},
      {"the work's failure", [] { return Result<int>(fail("读取失败")); }, fail("读取失败")},
      {"an escaped exception", []() -> Result<int> { throw std::runtime_error("boom"); }, fail("任务失败: boom")},
      {"something else thrown", []() -> Result<int> { throw 3; }, fail("任务失败: unknown failure")},
  };
  for (const auto& c : cases) EXPECT_EQ(answer([&c] { return c.work(); }, "任务失败: "), c.expected) << c.name;
  // A plain value comes back wrapped once.
  const Result<int> plain = tests::run_task(
      runtime, [&]() -> asio::awaitable<Result<int>> { co_return co_await runtime.run_blocking([] { return 5; }); }());
  EXPECT_EQ(plain, 5);
}

}  // namespace
}  // namespace quillon
