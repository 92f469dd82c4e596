/*
 * Converts between the text of kioslaverc and the three system proxy values, working on strings
 * alone. The INI part splits a text into lines, finds the first matching group, and either looks
 * up one key or rebuilds the text around changed key lines. kde_proxy_values reads through
 * ini_value, while kde_proxy_updates checks the values and returns key changes in the form
 * ini_with_updates applies. Absent keys and an empty bypass list need marks of their own, "-" and
 * ";", because an empty text means "leave this part alone".
 */
#include "platform/linux/kde_proxy_text.h"

#include <algorithm>
#include <array>

#include "base/text.h"
#include "platform/linux/gnome_proxy_text.h"

namespace quillon::platform {
namespace {

constexpr std::string_view kAbsent = "-";
constexpr std::uint32_t kHighestProxyType = 4;

struct ProtocolKey {
  std::string_view name;  // in the address text
  std::string_view key;   // in kioslaverc
  std::string_view scheme;
};
constexpr std::array<ProtocolKey, 3> kProtocolKeys = {{
    {"http", "httpProxy", "http://"},
    {"https", "httpsProxy", "http://"},
    {"socks", "socksProxy", "socks://"},
}};

// The text's lines, each with its line end.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The pieces are views into text, which has to outlive them. Joined together they give it back
  // exactly, including a last line without a newline.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const auto size = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(0, size));
    text.remove_prefix(size);
  }
  return lines;
}

std::string_view without_line_end(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

// The size test protects front, back and the subtraction on short lines. A nested header "[A][B]"
// gives "A][B", so it ends the group before it but does not match "A".
std::optional<std::string_view> group_of(std::string_view line) {
  const std::string_view text = trim_ascii(without_line_end(line));
  if (text.size() < 2 || text.front() != '[' || text.back() != ']') return std::nullopt;
  return text.substr(1, text.size() - 2);
}

std::optional<std::string_view> key_of(std::string_view line) {
  const std::string_view text = without_line_end(line);
  const auto equals = text.find('=');
  if (equals == std::string_view::npos || trim_ascii(text).starts_with('#')) return std::nullopt;
  return trim_ascii(text.substr(0, equals));
}

// The first [group]'s lines, from its header up to the next header: [header, end).
struct GroupSpan {
  size_t header;
  size_t end;
};

std::optional<GroupSpan> find_group(const std::vector<std::string_view>& lines, std::string_view group) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (group_of(lines[i]) != group) continue;
    size_t end = i + 1;
    while (end < lines.size() && !group_of(lines[end])) ++end;
    return GroupSpan{i, end};
  }
  return std::nullopt;
}

std::string key_line(const IniUpdate& update) { return update.key + "=" + *update.value + "\n"; }

// Accepts one digit from 0 to 4: "5", "10" and an empty text give none, which kde_proxy_values
// turns into 0.
std::optional<std::uint32_t> proxy_type_of(std::string_view text) {
  if (text.size() != 1 || text[0] < '0' || text[0] > static_cast<char>('0' + kHighestProxyType)) return std::nullopt;
  return static_cast<std::uint32_t>(text[0] - '0');
}

std::optional<std::string> stored_or_absent(std::string_view value) {
  if (value == kAbsent) return std::nullopt;
  return std::string(value);
}

Result<std::vector<IniUpdate>> address_updates(std::string_view server, bool& type_absent) {
  std::vector<IniUpdate> updates;
  if (server.find('=') == std::string_view::npos) {
    if (auto parsed = parse_proxy_server_text(server); !parsed) return fail(parsed.error());
    const std::string address(trim_ascii(server));
    for (const auto& protocol : kProtocolKeys)
      updates.push_back({std::string(protocol.key), std::string(protocol.scheme) + address});
    return updates;
  }
  // A protocol the text does not name stays none, and none removes its key: "http=proxy:8080"
  // stores httpProxy and drops the other two.
  std::array<std::optional<std::string>, kProtocolKeys.size()> values;
  for (const std::string& part : split(server, ";")) {
    if (part.empty()) continue;
    const auto equals = part.find('=');
    if (equals == std::string::npos) return fail("\"" + part + "\" is not protocol=address");
    const std::string_view name = trim_ascii(std::string_view(part).substr(0, equals));
    // Cut at the first "=" and left untrimmed, so a value that holds "=" itself arrives whole.
    const std::string_view value = std::string_view(part).substr(equals + 1);
    if (name == "type") type_absent = value == kAbsent;
    for (size_t i = 0; i < kProtocolKeys.size(); ++i)
      if (kProtocolKeys[i].name == name) values[i] = stored_or_absent(value);
  }
  for (size_t i = 0; i < kProtocolKeys.size(); ++i) updates.push_back({std::string(kProtocolKeys[i].key), values[i]});
  return updates;
}

// "a;<local>;b" is stored as "a,b", and ";" as an empty value rather than a removed key. A text
// with no ";" is taken as KDE's own and kept unchanged.
IniUpdate bypass_update(std::string_view override_list) {
  if (override_list == kAbsent) return {"NoProxyFor", std::nullopt};
  if (override_list.find(';') == std::string_view::npos) return {"NoProxyFor", std::string(override_list)};
  // KDE lists the hosts with commas and has no "<local>" entry of its own.
  std::vector<std::string> hosts;
  for (std::string& host : parse_ignore_hosts_text(override_list))
    if (host != "<local>") hosts.push_back(std::move(host));
  return {"NoProxyFor", join(hosts, ",")};
}

}  // namespace

// None means the key has no line in the group, while a line with nothing after "=" gives an empty
// text; kde_proxy_values relies on the difference.
std::optional<std::string> ini_value(std::string_view text, std::string_view group, std::string_view key) {
  const auto lines = lines_of(text);
  const auto span = find_group(lines, group);
  if (!span) return std::nullopt;
  for (size_t i = span->header + 1; i < span->end; ++i) {
    if (key_of(lines[i]) != key) continue;
    const std::string_view line = without_line_end(lines[i]);
    return std::string(trim_ascii(line.substr(line.find('=') + 1)));
  }
  return std::nullopt;
}

std::string ini_with_updates(std::string_view text, std::string_view group, const std::vector<IniUpdate>& updates) {
  const auto lines = lines_of(text);
  const auto span = find_group(lines, group);
  // Marks the updates whose key line was met. added_lines reads it at the moment it is called, so
  // with an existing group it has to run after the loop, or changed keys would be added a second
  // time.
  std::vector<bool> done(updates.size(), false);
  auto added_lines = [&] {
    std::string added;
    for (size_t u = 0; u < updates.size(); ++u)
      if (!done[u] && updates[u].value) added += key_line(updates[u]);
    return added;
  };
  if (!span) {
    std::string added = added_lines();
    std::string out(text);
    if (added.empty()) return out;
    if (!out.empty() && out.back() != '\n') out += '\n';
    return out + "[" + std::string(group) + "]\n" + added;
  }

  std::vector<std::string> body;
  for (size_t i = span->header + 1; i < span->end; ++i) {
    const auto key = key_of(lines[i]);
    const auto match = std::ranges::find_if(updates, [&](const IniUpdate& u) { return key && u.key == *key; });
    const auto index = static_cast<size_t>(match - updates.begin());
    // Without a match, index equals updates.size(), so the end test has to come before
    // done[index]. Once an update is used, later lines with the same key are copied as they are;
    // ini_value reads the first such line, the one that was changed.
    if (match == updates.end() || done[index]) {
      body.emplace_back(lines[i]);
      continue;
    }
    done[index] = true;
    if (match->value) body.push_back(key_line(*match));
  }
  // New keys go after the group's last non-blank line, before the blank lines that part it from
  // the next group.
  size_t insert_at = body.size();
  while (insert_at > 0 && is_blank(body[insert_at - 1])) --insert_at;
  if (std::string added = added_lines(); !added.empty()) {
    // A last line that ended the text without a newline gets one, or the first new key would run
    // on behind its value.
    if (insert_at > 0 && !body[insert_at - 1].ends_with('\n')) body[insert_at - 1] += '\n';
    body.insert(body.begin() + static_cast<std::ptrdiff_t>(insert_at), std::move(added));
  }

  std::string out;
  for (size_t i = 0; i < span->header; ++i) out += lines[i];
  // The header goes when its last line was removed; one remaining blank or comment line is enough
  // to keep it.
  if (!body.empty()) out += lines[span->header];
  for (const auto& line : body) out += line;
  for (size_t i = span->end; i < lines.size(); ++i) out += lines[i];
  return out;
}

// With only httpProxy stored, the address text is "http=VALUE;https=-;socks=-;type=-" and the
// on/off value is 0. The type part later tells kde_proxy_updates to remove ProxyType instead of
// storing that 0.
SavedSystemProxy kde_proxy_values(std::string_view kioslaverc) {
  auto value = [&](std::string_view key) { return ini_value(kioslaverc, kKdeProxyGroup, key); };
  SavedSystemProxy saved;
  const auto type = value("ProxyType");
  saved.proxy_enable = type ? proxy_type_of(*type).value_or(0) : 0;
  std::vector<std::string> parts;
  for (const auto& protocol : kProtocolKeys)
    parts.push_back(std::string(protocol.name) + "=" + value(protocol.key).value_or(std::string(kAbsent)));
  if (!type) parts.push_back("type=" + std::string(kAbsent));
  saved.proxy_server = join(parts, ";");
  const auto bypass = value("NoProxyFor");
  saved.proxy_override = !bypass ? std::string(kAbsent) : bypass->empty() ? std::string(";") : *bypass;
  return saved;
}

Result<std::vector<IniUpdate>> kde_proxy_updates(std::uint32_t enable, std::string_view server,
                                                 std::string_view override_list) {
  if (enable > kHighestProxyType)
    return fail("写入 ProxyEnable 失败: KDE ProxyType has no value " + std::to_string(enable));
  bool type_absent = false;
  std::vector<IniUpdate> updates;
  if (!server.empty()) {
    auto addresses = address_updates(server, type_absent);
    if (!addresses) return fail("写入 ProxyServer 失败: " + addresses.error());
    updates = std::move(*addresses);
  }
  // ProxyType is updated even when both texts are empty. A "type=-" part wins over enable and
  // removes the key.
  updates.insert(updates.begin(),
                 {"ProxyType", type_absent ? std::nullopt : std::optional<std::string>(std::to_string(enable))});
  if (!override_list.empty()) updates.push_back(bypass_update(override_list));
  return updates;
}

}  // namespace quillon::platform
