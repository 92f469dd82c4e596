#pragma once
// The one profile per user, as profile.json in the app data folder, and the runtime folder beside it.

#include <filesystem>
#include <optional>

#include "base/result.h"
#include "profile/records.h"

namespace quillon {

// The user's local application data folder joined with "quillon"; "./quillon" when it cannot
// be resolved. Never fails, never creates anything.
std::filesystem::path app_data_dir();
// The "runtime" folder inside the app data folder. Never fails, never creates anything.
std::filesystem::path runtime_dir();
std::filesystem::path profile_path();

// The saved profile, none when there is no file, or the store's error text.
Result<std::optional<ServerProfile>> load_profile();
Status save_profile(const ServerProfile& profile);
Status delete_profile();

}  // namespace quillon
