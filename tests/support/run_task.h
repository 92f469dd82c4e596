#pragma once
// Runs an operation of the program as a task of its runtime and waits for its answer, as the
// dispatcher does for a command; a task that does not finish in time fails the test.

#include <chrono>
#include <future>
#include <stdexcept>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "core/async_runtime.h"

namespace quillon::tests {

template <class T>
T run_task(AsyncRuntime& runtime, asio::awaitable<T> work, std::chrono::seconds limit = std::chrono::seconds(60)) {
  std::future<T> answer = asio::co_spawn(runtime.task_strand(), std::move(work), asio::use_future);
  if (answer.wait_for(limit) != std::future_status::ready) throw std::runtime_error("the task did not finish in time");
  return answer.get();
}

}  // namespace quillon::tests
