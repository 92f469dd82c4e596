#pragma once
// Whether quillon starts when the user logs in (Linux: an XDG autostart entry in the user's
// configuration folder; Windows: a value under the user's Run key).

#include "base/result.h"

namespace quillon::platform {

// True when the log-in entry is there. The error is the user's sentence.
Result<bool> autostart_enabled();
// Adds or removes the log-in entry; removing a missing one is no failure.
Status set_autostart(bool enabled);

}  // namespace quillon::platform
