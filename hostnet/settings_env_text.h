#pragma once
// The `env` object of Claude Code's settings file (~/.claude/settings.json) edited as text: a
// value is replaced, added or removed where it stands, so every other byte of the user's file,
// its indentation and key order included, stays as it was. An addition and the removal of what it
// added are exact inverses, so a file nobody touched in between comes back byte for byte.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quillon {

// The JSON text of env[key] as it stands in the file (a string keeps its quotes), or none when the
// file has no env or env has no such key. Fails with the user's sentence when the text is not a
// JSON object or its env is not an object.
Result<std::optional<std::string>> settings_env_value(std::string_view text, std::string_view key);

// Whether the file has an env object (fails as settings_env_value does).
Result<bool> settings_has_env(std::string_view text);

// The text with env[key] set to `value_json` (a JSON value's text), or removed when it is none.
// An env that is missing is added as the file's last key; `remove_env_if_empty` takes env away
// again when its last key goes.
Result<std::string> edit_settings_env(std::string_view text, std::string_view key,
                                      std::optional<std::string_view> value_json, bool remove_env_if_empty = false);

// The JSON text of a string value.
std::string json_string_text(std::string_view value);

}  // namespace quillon
