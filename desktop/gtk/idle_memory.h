#pragma once
// Hands back to the system what a program waiting in the tray no longer needs resident.

namespace quillon::desktop::gtk {

// Returns the allocator's free pages to the system and drops the resident pages of the files this
// process maps privately (its libraries, fonts, data files) that no other process maps; what the
// program touches again is read back from the file. Pages the process has written stay.
void return_idle_memory();

}  // namespace quillon::desktop::gtk
