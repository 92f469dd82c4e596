#include "base/json.h"

#include <stdexcept>
#include <string>

namespace quillon {
namespace {

struct TooDeep : std::runtime_error {
  TooDeep() : std::runtime_error("JSON nests deeper than " + std::to_string(kJsonNestingLimit) + " levels") {}
};

// The reader calls this before each value; `depth` counts the containers already open around it.
bool refuse_too_deep(int depth, Json::parse_event_t event, Json& /*parsed*/) {
  const bool opens = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
  if (opens && depth >= kJsonNestingLimit) throw TooDeep();
  return true;
}

}  // namespace

Json parse_json(std::string_view text) { return Json::parse(text, refuse_too_deep); }

Json parse_json_or_discarded(std::string_view text) {
  try {
    return parse_json(text);
  } catch (const std::exception&) {
    return Json(Json::value_t::discarded);
  }
}

std::string to_compact_json(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string to_file_json(const Json& value) { return value.dump(2, ' ', false, Json::error_handler_t::replace); }

}  // namespace quillon
