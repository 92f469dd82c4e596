#pragma once
// The browsers' WebRTC policy on Windows: the REG_SZ value WebRtcIPHandlingPolicy in each
// browser's policy key under the current user's Software\Policies.

#include <string>

#include "platform/browser_policy_store.h"

namespace quillon::platform {

inline constexpr const wchar_t* kUserPoliciesKey = L"Software\\Policies";

class RegistryPolicyStore final : public BrowserPolicyStore {
 public:
  // `policies_key` is under HKEY_CURRENT_USER; each browser's key lies below it.
  explicit RegistryPolicyStore(std::wstring policies_key = kUserPoliciesKey);

  std::vector<PolicyBrowser> browsers() override;
  std::optional<std::string> read(const PolicyBrowser& browser) override;
  PolicyWriteStatus write(const PolicyBrowser& browser, std::string_view value) override;
  Status remove(const PolicyBrowser& browser) override;

 private:
  std::wstring policies_key_;
};

// The user's real policy keys, for the whole process.
RegistryPolicyStore& windows_browser_policies();

}  // namespace quillon::platform
