#pragma once
// The libcurl functions the HTTP client calls, reached through one table. Where libcurl is loaded
// on first use, a program that never makes a request neither loads nor initialises it and its TLS
// libraries; nor does the dynamic loader search them for every other library's symbols at start.

#include <curl/curl.h>

#include "base/result.h"

namespace quillon::platform {

// clang-format off
#define QUILLON_CURL_FUNCTIONS(X)                                                                   \
  X(global_init) X(free)                                                                            \
  X(easy_init) X(easy_cleanup) X(easy_setopt) X(easy_getinfo) X(easy_perform) X(easy_strerror)      \
  X(multi_init) X(multi_cleanup) X(multi_add_handle) X(multi_remove_handle) X(multi_perform)        \
  X(multi_poll) X(multi_info_read) X(multi_strerror)                                                \
  X(url) X(url_cleanup) X(url_set) X(url_get) X(url_strerror)
// clang-format on

// `curl.easy_init()` calls curl_easy_init, and so on for each function above.
struct CurlLibrary {
// NOLINTNEXTLINE(bugprone-macro-parentheses): the argument is the member's name, not an expression.
#define QUILLON_CURL_MEMBER(name) decltype(&::curl_##name) name = nullptr;
  QUILLON_CURL_FUNCTIONS(QUILLON_CURL_MEMBER)
#undef QUILLON_CURL_MEMBER
};

// libcurl, found and globally initialised once; later calls answer the same table or the same error.
Result<const CurlLibrary*> curl_library();

// Fills the table from libcurl as this build reaches it: linked in, or loaded now.
Status bind_curl_functions(CurlLibrary& table);

}  // namespace quillon::platform
