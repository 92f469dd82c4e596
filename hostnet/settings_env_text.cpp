/*
 * Edits one key of a settings file's `env` object by splicing the file's text, so nothing is
 * re-serialised. A JSON parse first proves the text valid; a light scanner then walks the same
 * text and records where each member's key and value begin and end. Lookups answer slices of the
 * text at those offsets, and an edit makes a single insert, erase or replace there. The offsets
 * hold for the scanned text alone, so every public call parses afresh, and a caller with several
 * edits passes each result into the next call.
 */
#include "hostnet/settings_env_text.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "base/json.h"

namespace quillon {
namespace {

constexpr std::string_view kEnvKey = "env";
constexpr std::string_view kNotAnObject = "Claude Code 设置文件不是 JSON 对象";
constexpr std::string_view kEnvNotAnObject = "Claude Code 设置文件中的 env 不是对象";

// Offsets are half-open ranges into the scanned text, and the key's range includes its quotes.
// `key` is the decoded name, so a key written with escapes still matches its plain spelling.
struct Member {
  std::string key;
  size_t key_begin = 0;
  size_t key_end = 0;  // after the key's closing quote
  size_t value_begin = 0;
  size_t value_end = 0;
};

// For `{"a": 1}` scanned from 0: open 0, key 1 to 4, value 6 to 7, close 7.
struct ObjectSpan {
  size_t open = 0;   // the '{'
  size_t close = 0;  // the '}'
  std::vector<Member> members;
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

size_t skip_space(std::string_view text, size_t at) {
  while (at < text.size() && is_space(text[at])) ++at;
  return at;
}

// `at` must be on the opening quote; the answer is just past the closing one. A backslash skips
// the character after it, so in `"a\"b"` the quote at 3 is passed over, the one at 5 ends the loop
// and 6 is returned.
size_t skip_string(std::string_view text, size_t at) {
  for (++at; at < text.size() && text[at] != '"'; ++at)
    if (text[at] == '\\') ++at;
  return at + 1;
}

// The end of the value starting at `at`. The text is known to be valid JSON.
size_t skip_value(std::string_view text, size_t at) {
  if (text[at] == '"') return skip_string(text, at);
  if (text[at] == '{' || text[at] == '[') {
    // One counter serves both bracket kinds, because valid JSON already pairs them correctly.
    int depth = 0;
    while (at < text.size()) {
      const char c = text[at];
      // Strings are skipped whole, so a brace or bracket inside one does not change the depth.
      if (c == '"') {
        at = skip_string(text, at);
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') --depth;
      ++at;
      if (depth == 0) return at;
    }
    return at;
  }
  while (at < text.size() && !is_space(text[at]) && text[at] != ',' && text[at] != '}' && text[at] != ']') ++at;
  return at;
}

// `open` must be the position of a '{' in text that has already parsed; the steps below rely on
// the quotes, colons and commas being in place and do not check them.
ObjectSpan object_at(std::string_view text, size_t open) {
  ObjectSpan span;
  span.open = open;
  size_t at = skip_space(text, open + 1);
  while (at < text.size() && text[at] != '}') {
    Member member;
    member.key_begin = at;
    member.key_end = skip_string(text, at);
    member.key = Json::parse(text.substr(at, member.key_end - at)).get<std::string>();
    // The inner skip lands on the colon, the +1 steps over it, and the outer skip reaches the
    // value.
    member.value_begin = skip_space(text, skip_space(text, member.key_end) + 1);
    member.value_end = skip_value(text, member.value_begin);
    span.members.push_back(member);
    at = skip_space(text, member.value_end);
    if (at < text.size() && text[at] == ',') at = skip_space(text, at + 1);
  }
  span.close = at;
  return span;
}

// The answer points into `object.members`, so it lasts as long as that vector is unchanged;
// removed_member recognises the member by this address.
const Member* find_member(const ObjectSpan& object, std::string_view key) {
  const Member* found = nullptr;
  for (const auto& member : object.members)
    if (member.key == key) found = &member;  // the last one wins, as when the file is read
  return found;
}

// The offsets in `env` count from the start of the whole text, not from env's own brace, so both
// spans can be used to edit the same string.
struct Parsed {
  ObjectSpan top;
  std::optional<ObjectSpan> env;
};

Result<Parsed> parse_settings(std::string_view text) {
  Json document;
  try {
    // The full parse comes before the scan because the scanner has no error path of its own.
    document = Json::parse(text);
  } catch (const std::exception& e) {
    return fail("Claude Code 设置文件不是有效的 JSON，未作改动: " + std::string(e.what()));
  }
  if (!document.is_object()) return fail(std::string(kNotAnObject));
  Parsed parsed;
  parsed.top = object_at(text, skip_space(text, 0));
  if (const Member* env = find_member(parsed.top, kEnvKey)) {
    // An env of null, a string or an array is refused here, so the callers can treat a missing
    // `env` as one they may add.
    if (text[env->value_begin] != '{') return fail(std::string(kEnvNotAnObject));
    parsed.env = object_at(text, env->value_begin);
  }
  return parsed;
}

// What stands before a member's key in this object (its line break and indentation), and
// between its key and value, as the last member writes them; an empty object gets the
// indentation one step deeper than its own line.
struct Layout {
  std::string lead;
  std::string separator;
};

// The spaces and tabs that open the line holding `at`, cut off at `at` itself. In `{"a":1}` the
// line opens with the brace, so the answer is empty and indent_step falls back to two spaces.
std::string line_indent(std::string_view text, size_t at) {
  const size_t line = text.rfind('\n', at);
  const size_t begin = line == std::string_view::npos ? 0 : line + 1;
  size_t end = begin;
  while (end < at && (text[end] == ' ' || text[end] == '\t')) ++end;
  return std::string(text.substr(begin, end - begin));
}

Layout layout_of(std::string_view text, const ObjectSpan& object, std::string_view indent_step) {
  if (object.members.empty()) return {"\n" + line_indent(text, object.open) + std::string(indent_step), ": "};
  const Member& last = object.members.back();
  // Between the last key and the comma or brace before it valid JSON has nothing but whitespace,
  // so that slice is the lead. `{"a":1, "b":2}` gives the lead " " and the separator ":".
  const size_t before = text.find_last_of(",{", last.key_begin);
  return {std::string(text.substr(before + 1, last.key_begin - before - 1)),
          std::string(text.substr(last.key_end, last.value_begin - last.key_end))};
}

// The file's own indentation step: the first member's indentation, else two spaces.
std::string indent_step(std::string_view text, const ObjectSpan& top) {
  if (top.members.empty()) return "  ";
  const std::string indent = line_indent(text, top.members.front().key_begin);
  return indent.empty() ? "  " : indent;
}

// The member goes directly after the last value, or after the '{' of an empty object, so the
// whitespace before the closing brace stays where it was. `{\n}` with lead "\n  " becomes `{\n
// "k": 1\n}`.
std::string added_member(std::string_view text, const ObjectSpan& object, const Layout& layout, std::string_view key,
                         std::string_view value_json) {
  std::string out(text);
  const std::string member = layout.lead + json_string_text(key) + layout.separator + std::string(value_json);
  if (object.members.empty()) return out.insert(object.open + 1, member);
  return out.insert(object.members.back().value_end, "," + member);
}

// Takes a member away with what its addition put before it: an exact inverse of added_member.
std::string removed_member(std::string_view text, const ObjectSpan& object, const Member& member) {
  std::string out(text);
  // The sole member has no comma to take along; its lead goes with it and the whitespace before
  // '}' stays, so `{\n  "a": 1\n}` becomes `{\n}`.
  if (object.members.size() == 1) return out.erase(object.open + 1, member.value_end - object.open - 1);
  // A first member (its neighbours were taken away meanwhile) goes up to the next one's key; its
  // own lead stays for the next one.
  if (&member == &object.members.front())
    return out.erase(member.key_begin, object.members[1].key_begin - member.key_begin);
  // A predecessor exists because the first member was handled above. Erasing from its value's end
  // takes the comma too: in `{"a":1,"b":2}` removing b erases 6 to 12 and leaves `{"a":1}`.
  const auto previous = std::prev(
      std::find_if(object.members.begin(), object.members.end(), [&](const Member& m) { return &m == &member; }));
  return out.erase(previous->value_end, member.value_end - previous->value_end);
}

// The env object follows the style of its siblings. With lead "\n  " and step "  " the key stands
// four spaces in and the closing brace two; a lead without a line break gives a one-line object.
std::string new_env_text(std::string_view key, std::string_view value_json, const Layout& outer,
                         std::string_view step) {
  const bool one_line = outer.lead.find('\n') == std::string::npos;
  const std::string inner = one_line ? "" : outer.lead + std::string(step);
  const std::string close = one_line ? "" : outer.lead;
  return "{" + inner + json_string_text(key) + outer.separator + std::string(value_json) + close + "}";
}

}  // namespace

std::string json_string_text(std::string_view value) { return Json(std::string(value)).dump(); }

// The value comes back as raw text, so a caller can compare it exactly and later write it back
// unchanged. A key set to null answers "null", which differs from none.
Result<std::optional<std::string>> settings_env_value(std::string_view text, std::string_view key) {
  auto parsed = parse_settings(text);
  if (!parsed) return fail(parsed.error());
  if (!parsed->env) return std::optional<std::string>();
  const Member* member = find_member(*parsed->env, key);
  if (!member) return std::optional<std::string>();
  return std::optional<std::string>(
      std::string(text.substr(member->value_begin, member->value_end - member->value_begin)));
}

Result<bool> settings_has_env(std::string_view text) {
  auto parsed = parse_settings(text);
  if (!parsed) return fail(parsed.error());
  return parsed->env.has_value();
}

// Each path makes at most one splice from one parse. Setting a key that exists replaces its
// value's bytes alone; removing a key that is not there returns the text as it came.
Result<std::string> edit_settings_env(std::string_view text, std::string_view key,
                                      std::optional<std::string_view> value_json, bool remove_env_if_empty) {
  auto parsed = parse_settings(text);
  if (!parsed) return fail(parsed.error());
  const std::string step = indent_step(text, parsed->top);
  if (!parsed->env) {
    if (!value_json) return std::string(text);
    const Layout outer = layout_of(text, parsed->top, step);
    return added_member(text, parsed->top, outer, kEnvKey, new_env_text(key, *value_json, outer, step));
  }
  const ObjectSpan& env = *parsed->env;
  const Member* member = find_member(env, key);
  if (value_json) {
    if (!member) return added_member(text, env, layout_of(text, env, step), key, *value_json);
    std::string out(text);
    return out.replace(member->value_begin, member->value_end - member->value_begin, *value_json);
  }
  if (!member) return std::string(text);
  // The key was found and env has one member, so env would be left empty; the whole env member is
  // taken out of the top object instead.
  if (remove_env_if_empty && env.members.size() == 1)
    return removed_member(text, parsed->top, *find_member(parsed->top, kEnvKey));
  return removed_member(text, env, *member);
}

}  // namespace quillon
