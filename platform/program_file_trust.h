#pragma once
// Whether a program file found on disk may be run with the user's secrets: a file that another
// user could have put there or could still change is not run.

#include <filesystem>
#include <optional>
#include <string>

namespace quillon::platform {

// Why the file may not be run (a short clause in the user's language), or none when it may.
// POSIX: it must be a regular file owned by this user or by root, writable by neither its group
// nor others, and no folder on its way (as named and as resolved) may be writable by others
// unless that folder has the sticky bit. Windows: it must be a regular file; the folders it is
// looked for in (beside our program, the user's own app data, the search path) are guarded by
// their access lists, which the installer and the user's profile set.
std::optional<std::string> program_file_distrust(const std::filesystem::path& file);

}  // namespace quillon::platform
