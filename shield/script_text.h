#pragma once
// Putting a profile's relay address into the preview scripts (PowerShell, pf) so that it can only
// ever be data: a plain IP address or host name goes in as it is, anything else in a form that
// cannot become code or rules in that language.

#include <span>
#include <string>
#include <string_view>

namespace quillon {

// An IPv4 address in dotted decimal, an IPv6 address, or a DNS host name of at least two labels
// (letters, digits and inner hyphens; the last label not all digits).
bool is_plain_address_or_host(std::string_view text);

// A PowerShell single-quoted string: every single-quote character (the ASCII one and the
// typographic ones PowerShell also accepts) doubled.
std::string powershell_single_quoted(std::string_view text);

// The text with line breaks and other control characters replaced by U+FFFD, so it stays on one
// comment line.
std::string single_line_text(std::string_view text);

struct ScriptSlot {
  std::string_view name;  // without the braces
  std::string bare;       // written where the placeholder stands on its own
  std::string quoted;     // written in place of "{{NAME}}", the double quotes included
};

// Replaces every placeholder named by a slot in one pass; an inserted value is never scanned again.
std::string fill_script_template(std::string_view tmpl, std::span<const ScriptSlot> slots);

}  // namespace quillon
