#pragma once
// The program's icon, compiled in: the windows' icon, and the first of the tray's pictures.

namespace quillon::desktop::gtk {

inline constexpr char kIconResource[] = "/io/quillon/Shield/quillon.png";
inline constexpr char kIconName[] = "quillon";

// Makes the icon every window of this process shows: the compiled-in one, else the installed one.
// False when there is neither.
bool set_default_window_icon();

}  // namespace quillon::desktop::gtk
