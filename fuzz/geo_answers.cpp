// The answers of the echo and geolocation services (health/checkup_probes.h echoed_ip,
// hostnet/env_guard_lookup.h). Any body and status:
//   - a zone taken from either geolocation answer obeys the IANA name rule on its own (1 to 64
//     characters of letters, digits, "+", "-", "/" and "_", with a "/", no "..", no "/" at an
//     end), so it can go to the system's time zone setting as it is; a failed request, a body
//     error or a status outside 2xx gives none;
//   - an answer written around a zone the input chooses gives that zone (trimmed) exactly when
//     the zone is valid, and an echo answer written around an address gives that address;
//   - the ISP host test agrees with the C library's reading of dotted IPv4.
#include <arpa/inet.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "base/json.h"
#include "base/text.h"
#include "fuzz/fuzz_expect.h"
#include "health/checkup_probes.h"
#include "hostnet/env_guard_lookup.h"
#include "hostnet/iana_zone.h"

namespace {

using namespace quillon;
using platform::HttpResponse;

bool follows_zone_rule(std::string_view zone) {
  if (zone.empty() || zone.size() > 64 || zone.find('/') == std::string_view::npos) return false;
  if (zone.front() == '/' || zone.back() == '/' || zone.find("..") != std::string_view::npos) return false;
  for (const char c : zone) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
                         c == '-' || c == '/' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

void check_zone(const std::optional<std::string>& zone) {
  if (zone) FUZZ_EXPECT(follows_zone_rule(*zone));
}

void check_any_answer(long status, std::string_view body) {
  const Result<HttpResponse> answer = HttpResponse{status, std::string(body), std::nullopt};
  check_zone(primary_geo_zone(answer));
  check_zone(secondary_geo_zone(answer));
  (void)echoed_ip(answer);
  if (status < 200 || status > 299) {
    FUZZ_EXPECT(!primary_geo_zone(answer) && !secondary_geo_zone(answer));
  }
  const Result<HttpResponse> broken = HttpResponse{200, std::string(body), std::string("connection reset")};
  FUZZ_EXPECT(!primary_geo_zone(broken) && !secondary_geo_zone(broken) && !echoed_ip(broken));
  const Result<HttpResponse> failed = std::unexpected(std::string(body));
  FUZZ_EXPECT(!primary_geo_zone(failed) && !secondary_geo_zone(failed) && !echoed_ip(failed));
}

void check_written_answers(FuzzedDataProvider& input) {
  const std::string text = utf8_lossy(input.ConsumeRandomLengthString(80));
  const std::string trimmed = trim(text);
  const std::optional<std::string> expected =
      follows_zone_rule(trimmed) ? std::optional<std::string>(trimmed) : std::nullopt;
  const auto answer = [](const Json& body) -> Result<HttpResponse> {
    return HttpResponse{200, to_compact_json(body), std::nullopt};
  };
  FUZZ_EXPECT(primary_geo_zone(answer({{"success", true}, {"timezone", {{"id", text}}}})) == expected);
  FUZZ_EXPECT(secondary_geo_zone(answer({{"status", "success"}, {"timezone", text}})) == expected);
  FUZZ_EXPECT(!primary_geo_zone(answer({{"success", false}, {"timezone", {{"id", text}}}})));
  FUZZ_EXPECT(!secondary_geo_zone(answer({{"status", "fail"}, {"timezone", text}})));
  FUZZ_EXPECT(echoed_ip(answer({{"ip", text}})) == text);
  FUZZ_EXPECT(is_valid_iana_zone(text) == expected.has_value());
}

void check_public_address(std::string_view host) {
  if (host.find('\0') != std::string_view::npos) return;
  in_addr address{};
  const bool dotted = inet_pton(AF_INET, std::string(host).c_str(), &address) == 1;
  const auto* b = reinterpret_cast<const unsigned char*>(&address.s_addr);
  const bool excluded = (b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0) || b[0] == 10 || b[0] == 127 ||
                        (b[0] == 169 && b[1] == 254) || (b[0] == 172 && b[1] >= 16 && b[1] <= 31) ||
                        (b[0] == 192 && b[1] == 168) || (b[0] == 192 && b[1] == 0 && b[2] == 2) ||
                        (b[0] == 198 && b[1] == 51 && b[2] == 100) || (b[0] == 203 && b[1] == 0 && b[2] == 113);
  FUZZ_EXPECT(is_public_ipv4_literal(host) == (dotted && !excluded));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view body = fuzz::text_of(data + 1, size - 1);
  check_any_answer(180 + data[0] % 140, body);
  check_public_address(body);
  FuzzedDataProvider input(data, size);
  check_written_answers(input);
  return 0;
}
