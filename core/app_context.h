#pragma once
// What every command handler and hook receives: the shared runtime state, the asynchronous
// runtime and the platform services.

#include "core/async_runtime.h"
#include "core/runtime_state.h"
#include "platform/services.h"

namespace quillon {

struct AppContext {
  AppRuntimeState& state;
  AsyncRuntime& runtime;
  Services& services;
};

}  // namespace quillon
