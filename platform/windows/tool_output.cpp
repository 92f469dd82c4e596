/*
 * Turns the printed text of Windows command line tools into a process id, a process name or a list
 * of adapter headings. Each reader first sends the bytes through tool_output_lines, so the
 * matching works on decoded, trimmed lines. No tool is run here and no state is kept; text without
 * the expected shape gives an empty optional or an empty list.
 */
#include "platform/windows/tool_output.h"

#include <array>
#include <sstream>

#include "base/text.h"
#include "platform/network_inventory.h"

namespace quillon {
namespace {

constexpr std::array<std::string_view, 4> kLoopbackOrWildcard = {"127.0.0.1:", "0.0.0.0:", "[::]:", "[::1]:"};

std::vector<std::string> columns_of(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> columns;
  for (std::string column; in >> column;) columns.push_back(column);
  return columns;
}

bool is_local_listen_address(std::string_view address, std::uint16_t port) {
  if (!address.ends_with(":" + std::to_string(port))) return false;
  for (std::string_view prefix : kLoopbackOrWildcard)
    if (address.starts_with(prefix)) return true;
  return false;
}

std::string_view strip_quotes(std::string_view text) {
  while (text.starts_with('"')) text.remove_prefix(1);
  while (text.ends_with('"')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::vector<std::string> tool_output_lines(std::string_view output) {
  std::vector<std::string> lines;
  for (const std::string& line : split(utf8_lossy(output), "\n")) lines.push_back(trim(line));
  return lines;
}

std::optional<std::string> listening_pid_from_netstat(std::string_view output, std::uint16_t port) {
  for (const std::string& line : tool_output_lines(output)) {
    const auto columns = columns_of(line);
    // The local address, state and process id are read at indexes 1, 3 and 4, so a row needs five
    // columns before any of them is touched.
    if (columns.size() < 5 || !iequals_ascii(columns[3], "listening")) continue;
    if (is_local_listen_address(columns[1], port)) return columns[4];
  }
  return std::nullopt;
}

// A task row of the CSV form always starts with a quoted image name; anything else on the first
// line is one of the tool's notices, whatever language it is printed in.
std::optional<std::string> process_name_from_tasklist(std::string_view output) {
  const auto lines = tool_output_lines(output);
  if (lines.empty() || !lines.front().starts_with('"')) return std::nullopt;
  const std::string& row = lines.front();
  // Without a comma, find gives npos and substr takes the whole row. A row starting "a.exe","12"
  // yields a.exe here and a after the suffix is cut.
  std::string name(strip_quotes(trim(std::string_view(row).substr(0, row.find(',')))));
  if (name.empty() || name.starts_with("INFO:")) return std::nullopt;
  if (name.ends_with(".exe") || name.ends_with(".EXE")) name.resize(name.size() - 4);
  return name;
}

std::vector<std::string> vpn_adapters_from_ipconfig(std::string_view output) {
  std::vector<std::string> adapters;
  for (const std::string& line : tool_output_lines(output)) {
    if (line.empty() || !line.ends_with(':') || line.starts_with("Windows")) continue;
    if (!platform::names_vpn_adapter(line)) continue;
    std::string_view heading = line;
    while (heading.ends_with(':')) heading.remove_suffix(1);
    adapters.emplace_back(heading);
  }
  return adapters;
}

}  // namespace quillon
