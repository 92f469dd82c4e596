#include "platform/console_end.h"

namespace quillon::platform {

// Taken by value as on Windows, where it is kept.
void end_on_console_request(std::function<void()>) {}  // NOLINT(performance-unnecessary-value-param)

}  // namespace quillon::platform
