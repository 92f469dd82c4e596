/*
 * Picks domain suffix rules out of rule text and writes regular expression counterparts for them.
 * Lines of another shape are skipped, and results are joined without a final line break, so no
 * match gives an empty string.
 */
#include "shield/any_case_rules.h"

#include "base/text.h"

namespace quillon {
namespace {

constexpr std::string_view kSuffixRule = "  - DOMAIN-SUFFIX,";
constexpr std::string_view kQuicRule = "  - AND,((NETWORK,UDP),(DST-PORT,443),(DOMAIN-SUFFIX,";
constexpr std::string_view kQuicRuleEnd = ")),REJECT";

std::string escaped_dots(std::string_view name) { return replace_all(std::string(name), ".", "\\."); }

}  // namespace

// For a.com this gives ^a\.com$|\.a\.com$, which matches a.com and x.a.com but not xa.com. Only
// dots are escaped.
std::string domain_suffix_regex(std::string_view suffix) {
  const std::string name = escaped_dots(suffix);
  return "^" + name + "$|\\." + name + "$";
}

std::string any_case_suffix_rules(std::string_view rules) {
  std::string out;
  for (const std::string& line : split(rules, "\n")) {
    if (!line.starts_with(kSuffixRule)) continue;
    const std::string_view rest = std::string_view(line).substr(kSuffixRule.size());
    const size_t comma = rest.find(',');
    if (comma == std::string_view::npos) continue;
    if (!out.empty()) out += "\n";
    // The tail keeps its comma, so "a.com,DIRECT" keeps ",DIRECT" after the expression.
    out += "  - DOMAIN-REGEX," + domain_suffix_regex(rest.substr(0, comma)) + std::string(rest.substr(comma));
  }
  return out;
}

std::string any_case_quic_rules(std::string_view rules) {
  std::string out;
  for (const std::string& line : split(rules, "\n")) {
    if (!line.starts_with(kQuicRule) || !line.ends_with(kQuicRuleEnd)) continue;
    // The opening and closing texts cannot overlap, so the length never drops below zero.
    const std::string_view name =
        std::string_view(line).substr(kQuicRule.size(), line.size() - kQuicRule.size() - kQuicRuleEnd.size());
    if (!out.empty()) out += "\n";
    out += "  - AND,((NETWORK,UDP),(DST-PORT,443),(DOMAIN-REGEX," + domain_suffix_regex(name) + ")),REJECT";
  }
  return out;
}

}  // namespace quillon
