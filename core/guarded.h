#pragma once
// A value behind its own mutual-exclusion lock that carries a damaged mark: when an exception
// escapes while the lock is held, the value is treated as unreliable for the rest of the process.

#include <exception>
#include <mutex>
#include <string_view>

#include "base/result.h"

namespace quillon {

inline constexpr std::string_view kStateLockDamaged = "状态锁异常";

template <class T>
class Guarded {
 public:
  class Access {
   public:
    Access(Access&&) noexcept = default;
    Access& operator=(Access&&) noexcept = default;
    ~Access() {
      if (owner_ && lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_entry_) owner_->damaged_ = true;
    }
    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

   private:
    friend class Guarded;
    Access(Guarded& owner, std::unique_lock<std::mutex> lock)
        : owner_(&owner), lock_(std::move(lock)), exceptions_at_entry_(std::uncaught_exceptions()) {}
    Guarded* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_entry_;
  };

  explicit Guarded(T initial = T{}) : value_(std::move(initial)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // The value with the lock held, or "状态锁异常" (the lock already released) when it is damaged.
  Result<Access> lock() {
    std::unique_lock<std::mutex> held(mutex_);
    if (damaged_) return fail(std::string(kStateLockDamaged));
    return Access(*this, std::move(held));
  }

  // Marks the lock damaged, as an escaped exception would.
  void mark_damaged() {
    std::lock_guard<std::mutex> held(mutex_);
    damaged_ = true;
  }

 private:
  std::mutex mutex_;
  T value_;
  bool damaged_ = false;
};

}  // namespace quillon
