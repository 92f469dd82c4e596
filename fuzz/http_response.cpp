// The HTTP client's handling of what a server answers (platform/http_client.h), over a real
// loopback connection. The first input byte picks the case:
//   raw: the rest is the server's whole answer. Whatever it is, a response has a status from 0 to
//     999 with a reason phrase, and a body error comes with an empty body.
//   built: the rest chooses a status line (200 to 599, any reason phrase), headers, a body and
//     interim 100 answers before it; the response carries exactly that status and body.
// The rest is also taken as a proxy address: one that passes names a supported scheme.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>

#include "base/text.h"
#include "fuzz/fuzz_expect.h"
#include "fuzz/loopback_answerer.h"
#include "platform/http_client.h"

namespace {

using namespace quillon;
using namespace quillon::platform;

Result<HttpResponse> get_from(const fuzz::LoopbackAnswerer& server) {
  const HttpClient client{"quillon-fuzz", std::chrono::milliseconds(5000), std::nullopt};
  return http_get(client, "http://127.0.0.1:" + std::to_string(server.port()) + "/answer");
}

void check_phrase(long status) {
  const std::string_view phrase = http_reason_phrase(status);
  FUZZ_EXPECT(!phrase.empty());
  FUZZ_EXPECT(phrase.find_first_of("\r\n") == std::string_view::npos);
}

void check_raw_answer(fuzz::LoopbackAnswerer& server, std::string_view answer) {
  server.answer_with(std::string(answer));
  const auto response = get_from(server);
  if (!response) {
    FUZZ_EXPECT(!response.error().empty());
    return;
  }
  FUZZ_EXPECT(response->status >= 0 && response->status <= 999);
  if (response->body_error) FUZZ_EXPECT(response->body.empty());
  check_phrase(response->status);
}

std::string header_text(FuzzedDataProvider& input) {
  std::string out;
  for (auto headers = input.ConsumeIntegralInRange<int>(0, 4); headers > 0; --headers) {
    std::string value = input.ConsumeRandomLengthString(40);
    std::erase_if(value, [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
    out += "X-Fuzz-" + std::to_string(headers) + ": " + value + "\r\n";
  }
  return out;
}

void check_built_answer(fuzz::LoopbackAnswerer& server, FuzzedDataProvider& input) {
  const int interim = input.ConsumeIntegralInRange<int>(0, 2);
  int status = input.ConsumeIntegralInRange<int>(200, 599);
  if (status == 204 || status == 304) status = 200;  // answers that never carry a body
  std::string reason = input.ConsumeRandomLengthString(30);
  std::erase_if(reason, [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
  const std::string headers = header_text(input);
  const std::string body = input.ConsumeRemainingBytesAsString();

  std::string answer;
  for (int i = 0; i < interim; ++i) answer += "HTTP/1.1 100 Continue\r\n\r\n";
  answer += "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n" + headers +
            "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  server.answer_with(answer);
  const auto response = get_from(server);
  FUZZ_EXPECT(response.has_value());
  FUZZ_EXPECT(response->status == status);
  FUZZ_EXPECT(!response->body_error);
  FUZZ_EXPECT(response->body == body);
}

void check_proxy_address_text(std::string_view text) {
  if (!check_proxy_address(text)) return;
  const std::string lowered = ascii_lower(text);
  FUZZ_EXPECT(lowered.starts_with("http://") || lowered.starts_with("https://") || lowered.starts_with("socks5://") ||
              lowered.starts_with("socks5h://"));
}

}  // namespace

// The requests go to loopback directly, whatever proxy the environment names.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    ::unsetenv(name);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::LoopbackAnswerer server;
  if (size == 0) return 0;
  const std::string_view rest = fuzz::text_of(data + 1, size - 1);
  check_proxy_address_text(rest);
  check_phrase(static_cast<long>(rest.size()) + 100 * (data[0] % 10));
  if (data[0] % 2 == 0) {
    check_raw_answer(server, rest);
  } else {
    FuzzedDataProvider input(data + 1, size - 1);
    check_built_answer(server, input);
  }
  return 0;
}
