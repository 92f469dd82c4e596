#pragma once
// A record of what the shell did, for the desktop program's own end-to-end tests: in a build with
// test hooks, when QUILLON_SELFTEST_FILE is set, each event is appended to that file as one JSON
// line. Nothing is recorded otherwise, and a release build has no such switch at all. Command
// results are recorded by shape only (their keys), never by value.

#include <chrono>
#include <string_view>

#include "base/command_outcome.h"

namespace quillon::desktop::gtk {

void selftest_note(Json event);
// The shape of one command answer: outcome, and the keys of a record or the error text.
Json selftest_outcome(const CommandOutcome& outcome);
// How long the page's answer to `command` is held back, so a test can hide the window while the
// command is under way: in a build with test hooks, QUILLON_SELFTEST_SLOW_COMMAND=NAME:MS; none
// otherwise.
std::chrono::milliseconds selftest_answer_delay(std::string_view command);

}  // namespace quillon::desktop::gtk
