#include "desktop/gtk/selftest_log.h"

// A build without test hooks records nothing.
namespace quillon::desktop::gtk {

void selftest_note(Json /*event*/) {}  // NOLINT(performance-unnecessary-value-param): the shared signature

Json selftest_outcome(const CommandOutcome&) { return nullptr; }

std::chrono::milliseconds selftest_answer_delay(std::string_view /*command*/) { return {}; }

}  // namespace quillon::desktop::gtk
