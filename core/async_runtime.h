#pragma once
// The asynchronous runtime: a small pool of threads for command tasks, and a separate pool of
// workers for blocking work (child processes, synchronous sockets, file and settings calls).

#include <exception>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

#include "base/result.h"

namespace quillon {

template <class T>
struct AsResultOf {
  using type = Result<T>;
};
template <class T>
struct AsResultOf<std::expected<T, std::string>> {
  using type = std::expected<T, std::string>;
};
// A value as a Result, and a Result as itself.
template <class T>
using AsResult = typename AsResultOf<T>::type;

class AsyncRuntime {
 public:
  explicit AsyncRuntime(unsigned task_threads = 2, unsigned blocking_threads = 4);
  ~AsyncRuntime();
  AsyncRuntime(const AsyncRuntime&) = delete;
  AsyncRuntime& operator=(const AsyncRuntime&) = delete;

  asio::io_context::executor_type tasks() { return tasks_.get_executor(); }
  // A strand of the task pool for one task: what the task races against each other (a read and its
  // deadline) then never completes at the same moment on two threads.
  asio::strand<asio::io_context::executor_type> task_strand() { return asio::make_strand(tasks_); }
  asio::thread_pool::executor_type blocking() { return blocking_.get_executor(); }

  // Runs `work` on a blocking worker and resumes the caller on its own executor. The answer is
  // what `work` returned, as a Result: a Result of its own stays one level deep. A failure of the
  // worker itself (an exception escaped) is the error, after `worker_failure` when one is given.
  // Let `work` capture by reference: GCC 12 destroys a non-trivial temporary of a co_await
  // expression (such as a lambda holding a string by value) twice.
  template <class Work>
  asio::awaitable<AsResult<std::invoke_result_t<Work>>> run_blocking(Work work, std::string_view worker_failure = {}) {
    using Value = std::invoke_result_t<Work>;
    static_assert(!std::is_void_v<Value>, "blocking work returns a value");
    std::string failure;
    try {
      Value value = co_await asio::co_spawn(
          blocking(), [&work]() -> asio::awaitable<Value> { co_return work(); }, asio::use_awaitable);
      co_return AsResult<Value>(std::move(value));
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "unknown failure";
    }
    co_return fail(std::string(worker_failure) + failure);
  }

  // Stops both pools and joins their threads. Pending work is dropped.
  void shutdown();

 private:
  asio::io_context tasks_;
  asio::executor_work_guard<asio::io_context::executor_type> keep_tasks_alive_;
  std::vector<std::thread> task_threads_;
  asio::thread_pool blocking_;
  bool stopped_ = false;
};

}  // namespace quillon
