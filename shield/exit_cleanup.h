#pragma once

#include "core/app_context.h"

namespace quillon {

// Puts the user's network back when the program ends: stops a recorded proxy core and, outside
// safe mode, restores the system proxy. Never fails; every step is harmless when repeated.
void exit_cleanup(AppContext& ctx);

}  // namespace quillon
