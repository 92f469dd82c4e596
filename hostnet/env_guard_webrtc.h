#pragma once
// The WebRTC half of the environment guard: writing the protected policy with the state before
// recorded once, reading which browsers hold it, and writing the state before back.

#include <string>
#include <vector>

#include "base/result.h"
#include "hostnet/env_guard_records.h"
#include "platform/browser_policy_store.h"

namespace quillon {

struct WebRtcApplied {
  // The backup entries, in table order: an existing entry is kept as it was.
  std::vector<WebRtcEntryBackup> entries;
  // Browsers whose policy the user lacks the right to write (an administrator could).
  std::vector<std::string> needs_admin;
};

// Writes the protected value for each browser. A browser the user may not write is skipped and
// named in `needs_admin`; any other failure stops here with its text.
Result<WebRtcApplied> apply_webrtc_policies(platform::BrowserPolicyStore& store,
                                            const std::vector<WebRtcEntryBackup>& existing);

// Display names of the browsers whose value is the protected one (ASCII case ignored).
std::vector<std::string> protected_browsers(platform::BrowserPolicyStore& store);

// Writes each entry's state back, ignoring every error. Entries whose target is not one of the
// store's browsers are left alone.
void restore_webrtc_policies(platform::BrowserPolicyStore& store, const std::vector<WebRtcEntryBackup>& entries);

}  // namespace quillon
