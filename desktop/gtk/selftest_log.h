#pragma once
// A record of what the shell did, for the desktop program's own end-to-end tests: in a build with
// test hooks, when QUILLON_SELFTEST_FILE is set, each event is appended to that file as one JSON
// line. Nothing is recorded otherwise, and a release build has no such switch at all. Command
// results are recorded by shape only (their keys), never by value.

#include "base/command_outcome.h"

namespace quillon::desktop::gtk {

void selftest_note(Json event);
// The shape of one command answer: outcome, and the keys of a record or the error text.
Json selftest_outcome(const CommandOutcome& outcome);

}  // namespace quillon::desktop::gtk
