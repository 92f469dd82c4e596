/*
 * The static's initialiser binds the table first, because global_init is itself called through it;
 * concurrent first callers wait, and a failure is kept, not retried.
 */
#include "platform/curl_library.h"

namespace quillon::platform {

Result<const CurlLibrary*> curl_library() {
  static const Result<const CurlLibrary*> library = []() -> Result<const CurlLibrary*> {
    static CurlLibrary table;
    if (auto bound = bind_curl_functions(table); !bound) return fail(bound.error());
    if (CURLcode code = table.global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK)
      return fail(table.easy_strerror(code));
    return &table;
  }();
  return library;
}

}  // namespace quillon::platform
