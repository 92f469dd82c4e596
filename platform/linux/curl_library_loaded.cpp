/*
 * Opens the library and fills the table slot by slot, returning at the first function that cannot
 * be taken.
 */
#include "platform/curl_library.h"
#include "platform/linux/loaded_library.h"

namespace quillon::platform {

Status bind_curl_functions(CurlLibrary& table) {
  constexpr const char* kSoname = "libcurl.so.4";
  auto handle = open_library(kSoname);
  if (!handle) return fail(handle.error());
// One name gives both symbol and slot: easy_init looks up curl_easy_init for table.easy_init.
#define QUILLON_CURL_BIND(name) \
  if (auto taken = take_function(*handle, kSoname, "curl_" #name, table.name); !taken) return taken;
  QUILLON_CURL_FUNCTIONS(QUILLON_CURL_BIND)
#undef QUILLON_CURL_BIND
  return {};
}

}  // namespace quillon::platform
