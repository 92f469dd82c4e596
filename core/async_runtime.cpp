/*
 * Runs the task threads on one io_context and tears both pools down, task threads first.
 */
#include "core/async_runtime.h"

namespace quillon {

AsyncRuntime::AsyncRuntime(unsigned task_threads, unsigned blocking_threads)
    : keep_tasks_alive_(asio::make_work_guard(tasks_)), blocking_(blocking_threads) {
  for (unsigned i = 0; i < task_threads; ++i) task_threads_.emplace_back([this] { tasks_.run(); });
}

AsyncRuntime::~AsyncRuntime() { shutdown(); }

void AsyncRuntime::shutdown() {
  // A second call, such as the destructor's, must not join the threads again.
  if (stopped_) return;
  stopped_ = true;
  keep_tasks_alive_.reset();
  tasks_.stop();
  for (auto& thread : task_threads_) thread.join();
  blocking_.stop();
  blocking_.join();
}

}  // namespace quillon
