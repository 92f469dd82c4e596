#pragma once
// Cancels host-changing work that is in flight or waiting in line (a shield start, an environment
// guard apply) when a later action undoes what it would do (a stop, an emergency restore, the
// exit). Work takes a token when it is asked for; every cancellation after that reaches it, and
// the work checks its token before each step that changes the host, and stops there.

#include <chrono>
#include <mutex>
#include <stop_token>

#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace quillon {

class WorkCancellation {
 public:
  // The token of work asked for now.
  std::stop_token token() {
    std::lock_guard<std::mutex> held(mutex_);
    return source_.get_token();
  }

  // Cancels every piece of work that took a token before this call; later work is not affected.
  void cancel_all() {
    std::lock_guard<std::mutex> held(mutex_);
    source_.request_stop();
    source_ = std::stop_source();
  }

 private:
  std::mutex mutex_;
  std::stop_source source_;
};

// Completes once the token is cancelled (looked at every 50 ms). Raced against an operation with
// `||`, it ends that operation when the work is cancelled.
inline asio::awaitable<void> until_cancelled(std::stop_token token) {
  asio::steady_timer pause(co_await asio::this_coro::executor);
  while (!token.stop_requested()) {
    pause.expires_after(std::chrono::milliseconds(50));
    co_await pause.async_wait(asio::use_awaitable);
  }
}

}  // namespace quillon
