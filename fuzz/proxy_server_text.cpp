// The system proxy text the local VPN detection reads (parse_proxy_server). Any text: an address
// found has a non-blank trimmed host without ";" and a port from 1 to 65535. A text written in
// one of the forms a system proxy uses, around a host and port the input chooses, gives back
// exactly that host and port.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "base/text.h"
#include "fuzz/fuzz_expect.h"
#include "localvpn/proxy_server_text.h"

namespace {

using quillon::parse_proxy_server;
using quillon::ProxyAddress;

void check_any_text(std::string_view text) {
  const auto address = parse_proxy_server(text);
  if (!address) return;
  FUZZ_EXPECT(address->port >= 1);
  FUZZ_EXPECT(!address->host.empty());
  FUZZ_EXPECT(address->host == quillon::trim(address->host));
  FUZZ_EXPECT(address->host.find(';') == std::string::npos);
  FUZZ_EXPECT(!quillon::iequals_ascii(address->host, "localhost"));
}

// A host that stays one host in every form: no part separator, protocol or scheme marker.
bool stands_alone(const std::string& host) {
  return !host.empty() && host == quillon::trim(host) && host.find_first_of(";=") == std::string::npos &&
         host.find("://") == std::string::npos;
}

void check_written_forms(FuzzedDataProvider& input) {
  const std::string host = input.ConsumeRandomLengthString(64);
  const auto port = input.ConsumeIntegralInRange<unsigned>(1, 65535);
  if (!stands_alone(host)) return;
  const std::string address = host + ":" + std::to_string(port);
  const std::string forms[] = {
      address,
      " " + address + " ",
      "http=" + address + ";https=" + address,
      "socks=" + address,
      "socks5://" + address,
      "no-port;" + address,
      ";;" + address + ";other:1",
  };
  const ProxyAddress expected{quillon::iequals_ascii(host, "localhost") ? "127.0.0.1" : host,
                              static_cast<std::uint16_t>(port)};
  for (const auto& form : forms) FUZZ_EXPECT(parse_proxy_server(form) == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check_any_text(quillon::fuzz::text_of(data, size));
  FuzzedDataProvider input(data, size);
  check_written_forms(input);
  return 0;
}
