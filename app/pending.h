#pragma once
// The answer of a command whose subsystem has not landed in this build yet.

#include <string>
#include <string_view>

#include "base/result.h"
#include "profile/records.h"

namespace quillon {

inline Result<Json> not_ready(std::string_view command) {
  return fail("该功能尚未就绪（" + std::string(command) + "）");
}

}  // namespace quillon
