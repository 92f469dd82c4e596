/*
 * Both writers replace invalid UTF-8 with U+FFFD, where the library's default handler would throw.
 */
#include "base/json.h"

namespace quillon {

std::string to_compact_json(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string to_file_json(const Json& value) { return value.dump(2, ' ', false, Json::error_handler_t::replace); }

}  // namespace quillon
