#pragma once
// The WebRTC half of the environment guard: writing the protected policy with the state before
// recorded once, reading which browsers hold it, and writing the state before back.

#include <string>
#include <vector>

#include "base/result.h"
#include "hostnet/env_guard_records.h"
#include "platform/browser_policy_store.h"

namespace quillon {

// The state before, for each of the store's browsers in table order: an entry of an earlier
// backup is kept as it was, the others are read now. Only reads.
std::vector<WebRtcEntryBackup> webrtc_state_before(platform::BrowserPolicyStore& store,
                                                   const std::vector<WebRtcEntryBackup>& existing);

struct WebRtcApplied {
  // The backup entries, in table order: those of `before`, less the browsers that could not be
  // written and had no entry of an earlier backup (nothing of ours is there to put back).
  std::vector<WebRtcEntryBackup> entries;
  // Browsers whose policy the user lacks the right to write (an administrator could).
  std::vector<std::string> needs_admin;
};

// Writes the protected value for each browser of `before`. A browser the user may not write is
// skipped and named in `needs_admin`; any other failure stops here with its text.
Result<WebRtcApplied> apply_webrtc_policies(platform::BrowserPolicyStore& store,
                                            const std::vector<WebRtcEntryBackup>& before,
                                            const std::vector<WebRtcEntryBackup>& existing);

// Display names of the browsers whose value is the protected one (ASCII case ignored).
std::vector<std::string> protected_browsers(platform::BrowserPolicyStore& store);

struct WebRtcRestoreFailure {
  WebRtcEntryBackup entry;
  std::string text;  // the store's sentence
};

// Writes each entry's state back and answers the entries that could not be put back. Entries
// whose target is not one of the store's browsers are left alone.
std::vector<WebRtcRestoreFailure> restore_webrtc_policies(platform::BrowserPolicyStore& store,
                                                          const std::vector<WebRtcEntryBackup>& entries);

}  // namespace quillon
