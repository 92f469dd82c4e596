#pragma once
// Owners of Win32 handles: a kernel object (HANDLE, closed with CloseHandle), an open registry
// key (HKEY, closed with RegCloseKey) and memory the system allocated for the caller (freed with
// LocalFree). One owner per handle: copying is deleted, moving hands the handle over.

#include <windows.h>

#include <utility>

namespace quillon::platform {

template <class Handle, auto Close, auto IsSet>
class Owned {
 public:
  Owned() = default;
  explicit Owned(Handle handle) : handle_(handle) {}
  ~Owned() { reset(); }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  Owned(Owned&& other) noexcept : handle_(std::exchange(other.handle_, Handle{})) {}
  Owned& operator=(Owned&& other) noexcept {
    if (this != &other) reset(std::exchange(other.handle_, Handle{}));
    return *this;
  }

  Handle get() const { return handle_; }
  explicit operator bool() const { return IsSet(handle_); }
  // For an API that fills in a handle: the slot, after the old handle is closed.
  Handle* out() {
    reset();
    return &handle_;
  }
  Handle release() { return std::exchange(handle_, Handle{}); }
  void reset(Handle handle = Handle{}) {
    if (IsSet(handle_)) Close(handle_);
    handle_ = handle;
  }

 private:
  Handle handle_{};
};

inline void close_kernel_handle(HANDLE handle) { ::CloseHandle(handle); }
inline void close_registry_key(HKEY key) { ::RegCloseKey(key); }
// Some calls answer INVALID_HANDLE_VALUE for failure, others null: both count as no handle.
inline bool is_kernel_handle(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
inline bool is_registry_key(HKEY key) { return key != nullptr; }

template <class T>
void free_local_memory(T* memory) {
  ::LocalFree(memory);
}
template <class T>
bool is_local_memory(T* memory) {
  return memory != nullptr;
}

using UniqueHandle = Owned<HANDLE, close_kernel_handle, is_kernel_handle>;
using UniqueHkey = Owned<HKEY, close_registry_key, is_registry_key>;
// Memory a call hands back for LocalFree (ConvertSidToStringSidW, CommandLineToArgvW, …).
template <class T>
using LocalMemory = Owned<T*, free_local_memory<T>, is_local_memory<T>>;

}  // namespace quillon::platform
