#include "hostnet/env_guard_webrtc.h"

#include <algorithm>

#include "base/text.h"
#include "hostnet/env_guard.h"

namespace quillon {
namespace {

const WebRtcEntryBackup* entry_for(const std::vector<WebRtcEntryBackup>& entries, const std::string& target) {
  const auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.target == target; });
  return it == entries.end() ? nullptr : &*it;
}

WebRtcEntryBackup state_before(platform::BrowserPolicyStore& store, const platform::PolicyBrowser& browser) {
  auto value = store.read(browser);
  return {browser.name, browser.target, value.has_value(), std::move(value)};
}

}  // namespace

Result<WebRtcApplied> apply_webrtc_policies(platform::BrowserPolicyStore& store,
                                            const std::vector<WebRtcEntryBackup>& existing) {
  WebRtcApplied applied;
  for (const auto& browser : store.browsers()) {
    const WebRtcEntryBackup* kept = entry_for(existing, browser.target);
    WebRtcEntryBackup entry = kept ? *kept : state_before(store, browser);
    if (auto written = store.write(browser, kProtectedWebRtcPolicy); !written) {
      if (!written.error().access_denied) return fail(written.error().text);
      applied.needs_admin.push_back(browser.name);
      if (!kept) continue;  // nothing of ours there yet: nothing to put back later
    }
    applied.entries.push_back(std::move(entry));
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

void restore_webrtc_policies(platform::BrowserPolicyStore& store, const std::vector<WebRtcEntryBackup>& entries) {
  const auto browsers = store.browsers();
  for (const auto& entry : entries) {
    const auto browser =
        std::find_if(browsers.begin(), browsers.end(), [&](const auto& b) { return b.target == entry.target; });
    if (browser == browsers.end()) continue;
    if (!entry.existed)
      (void)store.remove(*browser);
    else if (entry.previous_value)
      (void)store.write(*browser, *entry.previous_value);
  }
}

}  // namespace quillon
