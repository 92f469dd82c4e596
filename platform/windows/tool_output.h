#pragma once
// Readers of the Windows tools' text output that local VPN detection relies on there: `netstat
// -ano -p TCP`, `tasklist /FI "PID eq N" /FO CSV /NH` and `ipconfig`. They take the raw bytes the
// tool printed (decoded as UTF-8, invalid sequences replaced) and never fail.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

// The lines of a tool's output: split at "\n", each trimmed of "\r" and surrounding white space.
std::vector<std::string> tool_output_lines(std::string_view output);

// The process id of the first listening socket on 127.0.0.1, 0.0.0.0, [::] or [::1] with the port.
std::optional<std::string> listening_pid_from_netstat(std::string_view output, std::uint16_t port);

// The image name of the task in the first row, without ".exe"; none for an empty answer or the
// tool's "no task matches" notice.
std::optional<std::string> process_name_from_tasklist(std::string_view output);

// The adapter headings whose name marks a VPN adapter, in output order, without the trailing ":".
std::vector<std::string> vpn_adapters_from_ipconfig(std::string_view output);

}  // namespace quillon
