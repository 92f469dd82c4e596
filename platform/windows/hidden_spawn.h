#pragma once
// Starts a program hidden (CREATE_NO_WINDOW) in this program's kill-on-close job object, so the
// system ends it, and whatever it starts, when this program ends, however that happens.

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/windows/win_handle.h"

namespace quillon::platform {

// The child's standard handles. Each must be inheritable; these three are the only handles the
// child inherits, whatever else this program holds open at the time.
struct ChildStdio {
  HANDLE input;
  HANDLE output;
  HANDLE error;
};

struct SpawnedProcess {
  UniqueHandle process;
  DWORD id;
};

// The error is the system's text.
Result<SpawnedProcess> spawn_hidden(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                    const ChildStdio& stdio);

// The NUL device, opened for `access` as an inheritable handle.
UniqueHandle open_null_device(DWORD access);

// This program's standard input as a new inheritable handle, or the NUL device without one.
UniqueHandle inheritable_standard_input();

}  // namespace quillon::platform
