/*
 * Feeds output of netstat, tasklist and ipconfig to three parsers and checks what each one
 * extracts: the process id listening on a port, the image name of a process, and the headings of
 * VPN adapters. Recorded files show that the parsers cope with English and Chinese systems, while
 * short hand-written strings pin down single rules. The cases sit in tables, and the loops name
 * the current file or text in a trace, so a failure points at its row.
 */
#include "platform/windows/tool_output.h"

#include <gtest/gtest.h>

#include "tests/support/temp_env.h"

namespace quillon {
namespace {

// Output recorded from the Windows tools (English and Chinese systems), CRLF line ends.
std::string fixture(const std::string& name) {
  return tests::read_file(std::filesystem::path(QUILLON_LOCALVPN_FIXTURES) / name);
}

struct NetstatCase {
  std::string file;
  std::uint16_t port;
  // The id stays text, as it stands in the output; an empty optional means that no line qualifies.
  std::optional<std::string> pid;
};

TEST(WindowsToolOutput, NetstatGivesThePidOfTheLocalListener) {
  // The port must match as a whole number and the line must be a listener reachable through
  // loopback, so the rows pair hits with near misses from the same recording.
  const std::vector<NetstatCase> cases = {
      {"netstat_ano_tcp_en.txt", 7890, "8844"},        {"netstat_ano_tcp_en.txt", 7897, "9120"},
      {"netstat_ano_tcp_en.txt", 17890, "15532"},      {"netstat_ano_tcp_en.txt", 135, "1060"},
      {"netstat_ano_tcp_en.txt", 10808, "7012"},       {"netstat_ano_tcp_en.txt", 2080, "5520"},
      {"netstat_ano_tcp_en.txt", 890, std::nullopt},    // only a suffix of 7890
      {"netstat_ano_tcp_en.txt", 8080, std::nullopt},   // listens on the LAN address only
      {"netstat_ano_tcp_en.txt", 51234, std::nullopt},  // connected, not listening
      {"netstat_ano_tcp_zh.txt", 1080, "6640"},        {"netstat_ano_tcp_zh.txt", 10809, "7012"},
      {"netstat_ano_tcp_zh.txt", 7890, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + " port " + std::to_string(c.port));
    EXPECT_EQ(listening_pid_from_netstat(fixture(c.file), c.port), c.pid);
  }
}

TEST(WindowsToolOutput, NetstatLineRules) {
  const struct {
    std::string output;
    std::optional<std::string> pid;
  } cases[] = {
      {"  TCP    127.0.0.1:7890   0.0.0.0:0   listening   77", "77"},     // state compared without case
      {"  TCP    127.0.0.1:7890   0.0.0.0:0   LISTENING", std::nullopt},  // no PID column
      {"  TCP    127.0.0.1:7890   127.0.0.1:5000   ESTABLISHED   12\n"
       "  TCP    0.0.0.0:7890   0.0.0.0:0   LISTENING   34",
       "34"},
      {"  TCP    127.0.0.2:7890   0.0.0.0:0   LISTENING   56", std::nullopt},
      {"  TCP    127.0.0.1:7890   0.0.0.0:0   LISTENING   1\n  TCP    0.0.0.0:7890   0.0.0.0:0   LISTENING   2", "1"},
      {"", std::nullopt},
      {"\xff\xfe garbage \x80", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    EXPECT_EQ(listening_pid_from_netstat(c.output, 7890), c.pid);
  }
}

TEST(WindowsToolOutput, TasklistGivesTheImageNameWithoutExe) {
  // A name without the suffix, such as System, comes back unchanged, and the upper-case recording
  // keeps its case and loses only .EXE.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"tasklist_csv_found.txt", "vpnclient"},
      {"tasklist_csv_found_upper.txt", "CLASH-VERGE"},
      {"tasklist_csv_no_suffix.txt", "System"},
      {"tasklist_csv_none_en.txt", std::nullopt},
      // The notice of a Chinese system is no image name either.
      {"tasklist_csv_none_zh.txt", std::nullopt},
  };
  for (const auto& [file, name] : cases) {
    SCOPED_TRACE(file);
    EXPECT_EQ(process_name_from_tasklist(fixture(file)), name);
  }
  EXPECT_EQ(process_name_from_tasklist(""), std::nullopt);
  EXPECT_EQ(process_name_from_tasklist("\"\",\"1\""), std::nullopt);
  EXPECT_EQ(process_name_from_tasklist("\"app.Exe\",\"1\""), "app.Exe");  // only .exe and .EXE are dropped
  // With several rows the first one decides; the second is ignored.
  EXPECT_EQ(process_name_from_tasklist("\"first.exe\",\"1\"\r\n\"second.exe\",\"2\""), "first");
}

TEST(WindowsToolOutput, IpconfigHeadingsThatNameAVpnAdapter) {
  // The result keeps the order of the headings in the output and the whole heading text without
  // its colon, not just the adapter's own name.
  EXPECT_EQ(vpn_adapters_from_ipconfig(fixture("ipconfig_en.txt")),
            (std::vector<std::string>{"Unknown adapter Clash", "Ethernet adapter OpenVPN TAP-Windows6",
                                      "Unknown adapter WireGuard Tunnel"}));
  EXPECT_EQ(vpn_adapters_from_ipconfig(fixture("ipconfig_zh.txt")),
            (std::vector<std::string>{"未知适配器 sing-box", "以太网适配器 Tailscale"}));
  EXPECT_TRUE(vpn_adapters_from_ipconfig(fixture("ipconfig_plain.txt")).empty());
}

TEST(WindowsToolOutput, IpconfigHeadingRules) {
  // A heading is a line that ends in a colon once surrounding blanks are gone. Even then it must
  // qualify by its text: "Windows VPN adapter:" has the colon and the word VPN and still yields
  // nothing.
  const struct {
    std::string output;
    std::vector<std::string> adapters;
  } cases[] = {
      {"Windows VPN adapter:", {}},                                // never a heading
      {"Unknown adapter CLASH::\r\n", {"Unknown adapter CLASH"}},  // every trailing colon goes
      {"  Unknown adapter Clash:  ", {"Unknown adapter Clash"}},
      {"Unknown adapter Clash", {}},   // no colon, no heading
      {"tun:\ntun:", {"tun", "tun"}},  // duplicates stay
      {"Ethernet adapter Warp:\nEthernet adapter Tailscale:", {"Ethernet adapter Warp", "Ethernet adapter Tailscale"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    EXPECT_EQ(vpn_adapters_from_ipconfig(c.output), c.adapters);
  }
}

}  // namespace
}  // namespace quillon
