#pragma once
// What every command handler and hook receives: the shared runtime state, the asynchronous
// runtime and the platform services.

#include "app/async_runtime.h"
#include "app/runtime_state.h"
#include "app/services.h"

namespace quillon {

struct AppContext {
  AppRuntimeState& state;
  AsyncRuntime& runtime;
  Services& services;
};

}  // namespace quillon
