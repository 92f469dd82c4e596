/*
 * Lookups in a parsed YAML tree that answer a missing or non-list node with an empty result, so a
 * test fails on its comparison. group_members finds the group with find_named and reads its
 * members with strings_of.
 */
#pragma once
// Reading a rendered configuration back with an independent YAML parser.

#include <optional>
#include <string>
#include <vector>

#include <yaml-cpp/yaml.h>

namespace quillon::tests {

inline std::optional<YAML::Node> find_named(const YAML::Node& list, const std::string& name) {
  if (!list || !list.IsSequence()) return std::nullopt;
  // The first match wins; entries without a name are skipped.
  for (const auto& item : list)
    if (item["name"] && item["name"].as<std::string>() == name) return item;
  return std::nullopt;
}

inline std::vector<std::string> strings_of(const YAML::Node& list) {
  std::vector<std::string> out;
  if (list && list.IsSequence())
    for (const auto& item : list) out.push_back(item.as<std::string>());
  return out;
}

// An unknown group and a group without members both give an empty vector.
inline std::vector<std::string> group_members(const YAML::Node& config, const std::string& group) {
  const auto node = find_named(config["proxy-groups"], group);
  return node ? strings_of((*node)["proxies"]) : std::vector<std::string>{};
}

inline std::vector<std::string> proxy_names(const YAML::Node& config) {
  std::vector<std::string> out;
  // Unlike in find_named, an entry without a name makes as() throw.
  if (config["proxies"] && config["proxies"].IsSequence())
    for (const auto& item : config["proxies"]) out.push_back(item["name"].as<std::string>());
  return out;
}

}  // namespace quillon::tests
