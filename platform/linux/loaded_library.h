#pragma once
// Functions taken from a shared library that is opened when first needed rather than linked, so
// that a start which does not need it neither loads it nor has the dynamic loader search it, and
// all it brings, for every other library's symbols.

#include <dlfcn.h>

#include <string>

#include "base/result.h"

namespace quillon::platform {

// Opens `soname` local to the caller, so its own libraries stay out of the program's global scope.
inline Result<void*> open_library(const char* soname) {
  void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!handle) return fail(std::string(soname) + " could not be loaded: " + dlerror());
  return handle;
}

// Sets `slot` to the function `symbol` of the opened library.
template <typename Function>
Status take_function(void* handle, const char* soname, const char* symbol, Function& slot) {
  slot = reinterpret_cast<Function>(dlsym(handle, symbol));
  if (!slot) return fail(std::string(soname) + " has no " + symbol);
  return {};
}

}  // namespace quillon::platform
