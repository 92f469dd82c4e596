#pragma once
// The tray's pictures of the shield's states, drawn in the program's icon style: a rounded tile
// (blue: on, grey: off, orange: left behind) with the white outline of a shield, a check mark in
// it when on and an exclamation mark when something was left behind.

#include <windows.h>

#include <memory>
#include <string_view>

namespace quillon::desktop::win32 {

struct IconDestroyer {
  void operator()(HICON icon) const { ::DestroyIcon(icon); }
};
using UniqueIcon = std::unique_ptr<std::remove_pointer_t<HICON>, IconDestroyer>;

// Null for a name that has no picture (the caller then shows the program's own icon).
UniqueIcon draw_tray_picture(std::string_view name);

}  // namespace quillon::desktop::win32
