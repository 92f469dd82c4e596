#pragma once
// The polite stop of a console program started hidden: a Ctrl+Break on its own console, as a
// user pressing the keys would send.

#include <windows.h>

namespace quillon::platform {

// True when the event was sent. Only a program without a console of its own can borrow the
// child's; otherwise nothing is sent.
bool ask_console_program_to_stop(DWORD process_id);

}  // namespace quillon::platform
