#pragma once
// One lock held across every change of the user's host (the shield's start, stop and emergency
// restore, the environment guard, profile writes, the profile clear, the exit cleanup), so those
// never interleave and each runs in the order it was asked for: the later action always wins.
// Waiters are served first come, first served, and woken when the lock comes free: a task waits
// without blocking a thread; a thread that is not a task (the exit cleanup) waits with a limit.
// Any thread may release the lock.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

namespace quillon {

class HostLock {
 public:
  class Permit {
   public:
    Permit(Permit&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
    Permit& operator=(Permit&&) = delete;
    ~Permit() {
      if (lock_) lock_->release();
    }

   private:
    friend class HostLock;
    explicit Permit(HostLock& lock) : lock_(&lock) {}
    HostLock* lock_;
  };

  HostLock() = default;
  HostLock(const HostLock&) = delete;
  HostLock& operator=(const HostLock&) = delete;

  // Waits in line without blocking a thread; resumes on the task's own executor.
  asio::awaitable<Permit> acquire() {
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
        [this](auto handler) {
          auto executor = asio::get_associated_executor(handler, asio::system_executor());
          auto shared = std::make_shared<decltype(handler)>(std::move(handler));
          enqueue([executor, shared] { asio::post(executor, std::move(*shared)); });
        },
        asio::use_awaitable);
    co_return Permit(*this);
  }

  // Waits in line on this thread for at most `limit`; none when the lock did not come.
  std::optional<Permit> acquire_for(std::chrono::milliseconds limit) {
    struct Ticket {
      std::mutex mutex;
      std::condition_variable granted_cv;
      bool granted = false;
      bool abandoned = false;
    };
    auto ticket = std::make_shared<Ticket>();
    enqueue([this, ticket] {
      std::lock_guard<std::mutex> held(ticket->mutex);
      if (ticket->abandoned) return release();  // the waiter gave up: pass the lock on
      ticket->granted = true;
      ticket->granted_cv.notify_one();
    });
    std::unique_lock<std::mutex> held(ticket->mutex);
    if (ticket->granted_cv.wait_for(held, limit, [&] { return ticket->granted; })) return Permit(*this);
    ticket->abandoned = true;
    return std::nullopt;
  }

  // True while someone holds the lock (for tests and status only; it may change at once).
  bool held() {
    std::lock_guard<std::mutex> state(mutex_);
    return held_;
  }

 private:
  using Grant = std::function<void()>;

  void enqueue(Grant grant) {
    {
      std::lock_guard<std::mutex> state(mutex_);
      if (held_) {
        waiting_.push_back(std::move(grant));
        return;
      }
      held_ = true;
    }
    grant();
  }

  void release() {
    Grant next;
    {
      std::lock_guard<std::mutex> state(mutex_);
      if (waiting_.empty()) {
        held_ = false;
        return;
      }
      next = std::move(waiting_.front());
      waiting_.pop_front();
    }
    next();  // the lock passes straight to the next in line
  }

  std::mutex mutex_;
  bool held_ = false;
  std::deque<Grant> waiting_;
};

}  // namespace quillon
