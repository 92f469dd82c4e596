#pragma once
// Which addresses leave the window for the user's default handler, in both shells: a web, mail or
// phone address (http, https, mailto, tel) with something after its scheme, and no blank, control
// character or double quote anywhere, so that no handler's command line can read part of the
// address as an option of its own.

#include <string_view>

#include "base/result.h"

namespace quillon::desktop {

bool is_outside_address(std::string_view url);

// Nothing for an outside address; otherwise the sentence the page gets back.
Status check_outside_address(std::string_view url);

}  // namespace quillon::desktop
