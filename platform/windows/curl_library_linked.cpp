/*
 * Fills the curl function table with addresses resolved by the linker, so binding cannot fail.
 */
#include "platform/curl_library.h"

namespace quillon::platform {

Status bind_curl_functions(CurlLibrary& table) {
#define QUILLON_CURL_BIND(name) table.name = &::curl_##name;
  QUILLON_CURL_FUNCTIONS(QUILLON_CURL_BIND)
#undef QUILLON_CURL_BIND
  return {};
}

}  // namespace quillon::platform
