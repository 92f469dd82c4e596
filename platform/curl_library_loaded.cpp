#include <dlfcn.h>

#include <string>

#include "platform/curl_library.h"

namespace quillon::platform {
namespace {

constexpr const char* kSoname = "libcurl.so.4";

template <typename Function>
bool bind(void* handle, const char* symbol, Function& slot) {
  slot = reinterpret_cast<Function>(dlsym(handle, symbol));
  return slot != nullptr;
}

}  // namespace

Status bind_curl_functions(CurlLibrary& table) {
  // Local, so that libcurl's own libraries stay out of the scope the rest of the program searches.
  void* handle = dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
  if (!handle) return fail(std::string("the HTTP library could not be loaded: ") + dlerror());
#define QUILLON_CURL_BIND(name) \
  if (!bind(handle, "curl_" #name, table.name)) return fail(std::string(kSoname) + " has no curl_" #name);
  QUILLON_CURL_FUNCTIONS(QUILLON_CURL_BIND)
#undef QUILLON_CURL_BIND
  return {};
}

}  // namespace quillon::platform
