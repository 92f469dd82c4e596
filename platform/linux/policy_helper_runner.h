#pragma once
// Runs the policy helper with administrator rights through pkexec (looked up on PATH), which asks
// the desktop's polkit agent for the user's password, and waits for it.

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace quillon::platform {

// `action` is "write" or "remove", `browser_key` one of chrome, edge, brave, chromium. The error
// is the user's sentence: cancelled, refused, no pkexec, or the helper's failure; nothing was
// changed then.
Status run_policy_helper(const std::filesystem::path& helper, std::string_view action, std::string_view browser_key);

}  // namespace quillon::platform
