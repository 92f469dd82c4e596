#pragma once
// One shield-wide lock held across a whole start, stop, emergency restore, profile clear and exit
// cleanup, so overlapping commands never interleave their steps. A task waits for it without
// blocking a thread (it polls with a short timer); an event-loop command or hook blocks until the
// holder is done. Any thread may release it (a task may resume on another thread than it began).

#include <chrono>
#include <optional>
#include <semaphore>

#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace quillon {

class ShieldLock {
 public:
  class Permit {
   public:
    Permit(Permit&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
    Permit& operator=(Permit&&) = delete;
    ~Permit() {
      if (lock_) lock_->free_.release();
    }

   private:
    friend class ShieldLock;
    explicit Permit(ShieldLock& lock) : lock_(&lock) {}
    ShieldLock* lock_;
  };

  Permit acquire() {
    free_.acquire();
    return Permit(*this);
  }

  // The lock when it comes free within `wait`, else none.
  std::optional<Permit> acquire_for(std::chrono::milliseconds wait) {
    if (!free_.try_acquire_for(wait)) return std::nullopt;
    return Permit(*this);
  }

  asio::awaitable<Permit> acquire_async() {
    asio::steady_timer pause(co_await asio::this_coro::executor);
    while (!free_.try_acquire()) {
      pause.expires_after(std::chrono::milliseconds(10));
      co_await pause.async_wait(asio::use_awaitable);
    }
    co_return Permit(*this);
  }

 private:
  std::binary_semaphore free_{1};
};

}  // namespace quillon
