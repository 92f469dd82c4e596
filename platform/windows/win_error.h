#pragma once
// The system's own sentence for a Win32 error code, in UTF-8.

#include <windows.h>

#include <string>

namespace quillon::platform {

// FormatMessageW's text for the code, without the trailing line break; "error N" when the
// system has no text for it.
std::string system_error_text(DWORD code);

// The text of GetLastError(), read at once.
std::string last_error_text();

}  // namespace quillon::platform
