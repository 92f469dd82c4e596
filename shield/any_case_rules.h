#pragma once
// The core compares a DOMAIN-SUFFIX rule with a name exactly as the client wrote it, so
// "Claude.AI" would pass the AI service's rules by. These turn rule lines into DOMAIN-REGEX lines,
// which the core matches ignoring letter case; written after the exact ones, they catch only the
// names those miss.

#include <string>
#include <string_view>

namespace quillon {

// "^name$|\.name$" with the dots escaped: the name itself or any name under it.
std::string domain_suffix_regex(std::string_view suffix);

// For each line "  - DOMAIN-SUFFIX,NAME,TARGET": "  - DOMAIN-REGEX,^NAME$|\.NAME$,TARGET". Other
// lines are left out.
std::string any_case_suffix_rules(std::string_view rules);

// For each line "  - AND,((NETWORK,UDP),(DST-PORT,443),(DOMAIN-SUFFIX,NAME)),REJECT" the same rule
// with (DOMAIN-REGEX,^NAME$|\.NAME$). Other lines are left out.
std::string any_case_quic_rules(std::string_view rules);

}  // namespace quillon
