// The AI service's trace answer as the check-up reads it (health/checkup_probes.h parse_trace).
// Any body: no value holds a line feed; a later "ip=" line wins over everything before it; and
// values written as a trace (in any order, among other lines, with CR LF or LF) read back exactly.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "fuzz/fuzz_expect.h"
#include "health/checkup_probes.h"

namespace {

using quillon::parse_trace;
using quillon::TraceValues;

bool holds_line_feed(const std::optional<std::string>& value) {
  return value && value->find('\n') != std::string::npos;
}

void check_any_body(std::string_view body) {
  const TraceValues values = parse_trace(body);
  FUZZ_EXPECT(!holds_line_feed(values.ip) && !holds_line_feed(values.loc) && !holds_line_feed(values.colo));
  // A line added at the end is read last. The body's own last line ends with the added line feed.
  TraceValues expected = parse_trace(std::string(body) + "\n");
  expected.ip = "198.51.100.9";
  FUZZ_EXPECT(parse_trace(std::string(body) + "\nip=198.51.100.9") == expected);
}

std::string value_without_line_end(FuzzedDataProvider& input) {
  std::string value = input.ConsumeRandomLengthString(24);
  std::erase_if(value, [](char c) { return c == '\n' || c == '\r'; });
  return value;
}

void check_written_trace(FuzzedDataProvider& input) {
  const TraceValues values{value_without_line_end(input), value_without_line_end(input), value_without_line_end(input)};
  const std::string line_end = input.ConsumeBool() ? "\r\n" : "\n";
  std::string body = "fl=" + value_without_line_end(input) + line_end;
  const std::string lines[] = {"ip=" + *values.ip, "loc=" + *values.loc, "colo=" + *values.colo};
  const int first = input.ConsumeIntegralInRange<int>(0, 2);
  for (int i = 0; i < 3; ++i) body += lines[(first + i) % 3] + line_end + "no equals sign" + line_end;
  FUZZ_EXPECT(parse_trace(body) == values);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check_any_body(quillon::fuzz::text_of(data, size));
  FuzzedDataProvider input(data, size);
  check_written_trace(input);
  return 0;
}
