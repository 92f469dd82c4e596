#pragma once
// What the page server does with a request: the checks that keep every other web page and program
// of the machine away from the page and its bridge. Our address is http://127.0.0.1:PORT; a request
// whose Host is not that (a name rebound to the loopback address), whose Origin or fetch site is
// foreign, or whose path leaves the page's files is refused. A bridge call must also carry the
// launch's secret in X-Quillon-Secret: the page reads it from its address's fragment, which the
// browser never sends, so no other page learns it. The page's own files hold no secret and are
// served without it (a browser's navigation cannot carry a header).

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "desktop/http_request.h"

namespace quillon::desktop {

inline constexpr std::string_view kBridgePath = "/bridge";
inline constexpr std::string_view kSecretHeader = "x-quillon-secret";

struct PageOrigin {
  std::uint16_t port = 0;
  std::string secret;
};

// GET or HEAD of one of the page's files; `path` starts with '/' ("/index.html" for "/").
struct ServeAsset {
  std::string path;
  bool head_only = false;
};
struct CallBridge {};
struct Refuse {
  int status = 403;
  std::string reason;
};
using RequestDecision = std::variant<ServeAsset, CallBridge, Refuse>;

RequestDecision decide_request(const HttpRequest& request, const PageOrigin& origin);

// "http://127.0.0.1:PORT"
std::string page_origin_text(std::uint16_t port);

// Equal texts, taking the same time whatever the position of the first difference.
bool secrets_match(std::string_view given, std::string_view expected);

// The page file a request target names ("/" is "/index.html"; query and fragment are dropped),
// or empty when the target leaves the page's folder or is no plain path.
std::string page_file_for(std::string_view target);

}  // namespace quillon::desktop
