/*
 * Records, writes, checks and restores one policy value per browser through the policy store. The
 * recorded entries from the first step drive the write, which returns the entries worth keeping in
 * the backup, and a later restore replays those. Entries and browsers are matched by target, not
 * by display name. The store's browser list is fetched anew in each operation, so an entry whose
 * browser is no longer listed is skipped.
 */
#include "hostnet/env_guard_webrtc.h"

#include <algorithm>

#include "base/text.h"
#include "hostnet/env_guard.h"

namespace quillon {
namespace {

// The result points into the caller's vector and is valid only while that vector is unchanged.
const WebRtcEntryBackup* entry_for(const std::vector<WebRtcEntryBackup>& entries, const std::string& target) {
  const auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.target == target; });
  return it == entries.end() ? nullptr : &*it;
}

const platform::PolicyBrowser* browser_for(const std::vector<platform::PolicyBrowser>& browsers,
                                           const std::string& target) {
  const auto it = std::find_if(browsers.begin(), browsers.end(), [&](const auto& b) { return b.target == target; });
  return it == browsers.end() ? nullptr : &*it;
}

// Puts one entry's state back: its earlier value, or no value when there was none.
Status restore_entry(platform::BrowserPolicyStore& store, const platform::PolicyBrowser& browser,
                     const WebRtcEntryBackup& entry) {
  // No value existed before, so the policy is removed; writing an empty one would leave an entry
  // that was not there.
  if (!entry.existed) return store.remove(browser);
  if (!entry.previous_value) return {};  // it existed but could not be read: nothing known to write
  if (auto written = store.write(browser, *entry.previous_value); !written) return fail(written.error().text);
  return {};
}

}  // namespace

std::vector<WebRtcEntryBackup> webrtc_state_before(platform::BrowserPolicyStore& store,
                                                   const std::vector<WebRtcEntryBackup>& existing) {
  std::vector<WebRtcEntryBackup> before;
  for (const auto& browser : store.browsers()) {
    // After an earlier apply, a fresh read would return our own protected value and record it as
    // the user's. The kept entry preserves the real earlier state.
    if (const WebRtcEntryBackup* kept = entry_for(existing, browser.target)) {
      before.push_back(*kept);
      continue;
    }
    auto value = store.read(browser);
    // Braced initialisers are evaluated left to right, so has_value() is taken before the value is
    // moved out.
    before.push_back({browser.name, browser.target, value.has_value(), std::move(value)});
  }
  return before;
}

Result<WebRtcApplied> apply_webrtc_policies(platform::BrowserPolicyStore& store,
                                            const std::vector<WebRtcEntryBackup>& before,
                                            const std::vector<WebRtcEntryBackup>& existing) {
  // Held in a local for the whole loop because browser_for returns pointers into this list.
  const auto browsers = store.browsers();
  WebRtcApplied applied;
  for (const auto& entry : before) {
    const platform::PolicyBrowser* browser = browser_for(browsers, entry.target);
    if (!browser) continue;
    if (auto written = store.write(*browser, kProtectedWebRtcPolicy); !written) {
      if (!written.error().access_denied) return fail(written.error().text);
      applied.needs_admin.push_back(browser->name);
      if (!entry_for(existing, entry.target)) continue;  // nothing of ours there yet: nothing to put back later
    }
    // Reached after a successful write, and also after a denied one whose target an earlier backup
    // covers: that earlier change may still be in place and need undoing.
    applied.entries.push_back(entry);
  }
  return applied;
}

std::vector<std::string> protected_browsers(platform::BrowserPolicyStore& store) {
  std::vector<std::string> names;
  for (const auto& browser : store.browsers()) {
    const auto value = store.read(browser);
    if (value && iequals_ascii(*value, kProtectedWebRtcPolicy)) names.push_back(browser.name);
  }
  return names;
}

std::vector<WebRtcRestoreFailure> restore_webrtc_policies(platform::BrowserPolicyStore& store,
                                                          const std::vector<WebRtcEntryBackup>& entries) {
  const auto browsers = store.browsers();
  std::vector<WebRtcRestoreFailure> failures;
  for (const auto& entry : entries) {
    const platform::PolicyBrowser* browser = browser_for(browsers, entry.target);
    if (!browser) continue;
    // A failure does not end the loop, so the other browsers still get their state back. The whole
    // entry is returned with the error, which lets a caller keep it for another try.
    if (auto restored = restore_entry(store, *browser, entry); !restored) failures.push_back({entry, restored.error()});
  }
  return failures;
}

}  // namespace quillon
