// The page server's reader of a request head (desktop/http_request.h) and its checks
// (desktop/page_request.h), on any text. A head that is read fits its limit and names each field
// that must be single once, in lower case; a declared body fits its own limit; and only a head
// that carries the launch's secret is let through to the bridge.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <variant>

#include "desktop/http_request.h"
#include "desktop/page_request.h"
#include "fuzz/fuzz_expect.h"

namespace {

using namespace quillon;
using namespace quillon::desktop;

constexpr std::uint16_t kPort = 43117;
const PageOrigin kOrigin{kPort, "0123456789abcdef0123456789abcdef"};

void check_read(std::string_view head, const HttpRequest& request) {
  FUZZ_EXPECT(head.size() <= kMaxHeadBytes);
  FUZZ_EXPECT(!request.method.empty() && !request.target.empty());
  for (const auto& [name, value] : request.headers) {
    FUZZ_EXPECT(std::ranges::none_of(name, [](unsigned char c) { return std::isupper(c); }));
    FUZZ_EXPECT(value.find_first_of("\r\n") == std::string::npos);
  }
  for (std::string_view single : {"host", "origin", "content-length", "x-quillon-secret"})
    FUZZ_EXPECT(std::ranges::count_if(request.headers, [single](const auto& field) { return field.first == single; }) <=
                1);
  if (const auto length = declared_body_length(request)) FUZZ_EXPECT(*length <= kMaxBodyBytes);

  const RequestDecision decision = decide_request(request, kOrigin);
  if (std::holds_alternative<CallBridge>(decision)) {
    FUZZ_EXPECT(request.method == "POST");
    FUZZ_EXPECT(request.header(kSecretHeader) == kOrigin.secret);
  }
  if (const auto* asset = std::get_if<ServeAsset>(&decision)) {
    FUZZ_EXPECT(asset->path.starts_with('/'));
    FUZZ_EXPECT((asset->path + "/").find("/../") == std::string::npos);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view head = fuzz::text_of(data, size);
  if (const auto request = parse_request_head(head)) check_read(head, *request);
  return 0;
}
