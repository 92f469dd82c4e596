// The kernel's TCP socket tables as the network inventory reads them (platform/linux/proc_net_tcp.h).
// Any line: a listener read has a 4- or 16-byte address and an inode column; written back the way
// the kernel writes it, the line reads to the same listener.
#include <cstdio>
#include <cstring>
#include <string>

#include "base/text.h"
#include "fuzz/fuzz_expect.h"
#include "platform/linux/proc_net_tcp.h"

namespace {

using quillon::platform::parse_tcp_listener_line;
using quillon::platform::TcpListenerLine;

// The kernel's own form: each 32-bit word of the address in the host's byte order, in hex.
std::string kernel_address(const std::vector<unsigned char>& address) {
  std::string hex;
  for (std::size_t i = 0; i < address.size(); i += 4) {
    std::uint32_t word = 0;
    std::memcpy(&word, address.data() + i, 4);
    char buffer[9];
    std::snprintf(buffer, sizeof buffer, "%08X", word);
    hex += buffer;
  }
  return hex;
}

std::string kernel_line(const TcpListenerLine& listener) {
  char port[32];
  std::snprintf(port, sizeof port, "%04lX", listener.port);
  return "   3: " + kernel_address(listener.address) + ":" + port +
         " 00000000:0000 0A 00000000:00000000 00:00000000 00000000  " +
         (listener.uid ? std::to_string(*listener.uid) : std::string("-")) + "        0 " + listener.inode +
         " 1 0000000000000000 100 0 0 10 0";
}

void check_line(std::string_view line) {
  const auto listener = parse_tcp_listener_line(line);
  if (!listener) return;
  FUZZ_EXPECT(listener->address.size() == 4 || listener->address.size() == 16);
  FUZZ_EXPECT(!listener->inode.empty());
  FUZZ_EXPECT(quillon::trim_ascii(listener->inode).size() == listener->inode.size());
  FUZZ_EXPECT(parse_tcp_listener_line(kernel_line(*listener)) == listener);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view table = quillon::fuzz::text_of(data, size);
  for (const std::string& line : quillon::split(table, "\n")) check_line(line);
  return 0;
}
