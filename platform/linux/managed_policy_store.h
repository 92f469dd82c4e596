#pragma once
// The browsers' WebRTC policy on Linux: one JSON file of ours in each browser's managed-policy
// folder under `root` ("/" for the real system, a temporary folder in tests). Folders are created
// 0755 and the file 0644, so the browsers (running as the user) can read what root wrote.

#include <filesystem>

#include "platform/browser_policy_store.h"

namespace quillon::platform {

inline constexpr const char* kPolicyFileName = "quillon_webrtc.json";

class ManagedPolicyStore final : public BrowserPolicyStore {
 public:
  explicit ManagedPolicyStore(std::filesystem::path root = "/");

  std::vector<PolicyBrowser> browsers() override;
  std::optional<std::string> read(const PolicyBrowser& browser) override;
  PolicyWriteStatus write(const PolicyBrowser& browser, std::string_view value) override;
  Status remove(const PolicyBrowser& browser) override;

 private:
  std::filesystem::path root_;
};

// The program's one instance, on the real policy folders.
ManagedPolicyStore& system_browser_policies();

}  // namespace quillon::platform
