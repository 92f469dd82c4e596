/*
 * Looks commands up and decodes two of the argument types; a decoder's failure gives only the
 * reason, and the binder adds the key and command names.
 */
#include "core/command_table.h"

namespace quillon {

Result<std::uint16_t> ArgDecoder<std::uint16_t>::decode(const Json* value) {
  if (!value) return fail("missing required key");
  // The range is checked before narrowing, since 65536 would become 0; 8080.0 is refused as a
  // float.
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0 && value->get<std::int64_t>() <= 65535)
    return static_cast<std::uint16_t>(value->get<std::int64_t>());
  return fail("invalid value: " + value->dump() + ", expected an integer from 0 to 65535");
}

Result<std::string> ArgDecoder<std::string>::decode(const Json* value) {
  if (!value) return fail("missing required key");
  if (!value->is_string()) return fail(std::string("invalid type: ") + value->type_name() + ", expected a string");
  return value->get<std::string>();
}

const CommandTable::Entry* CommandTable::find(std::string_view name) const {
  const auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : &it->second;
}

// Names come out in the map's sorted order.
std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& [name, entry] : entries_) out.push_back(name);
  return out;
}

}  // namespace quillon
