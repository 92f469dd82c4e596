#pragma once
// The browsers' WebRTC policy on Linux: one JSON file of ours in each browser's managed-policy
// folder under `root` ("/" for the real system, a temporary folder in tests). Folders are created
// 0755 and the file 0644, so the browsers (running as the user) can read what root wrote.
// A user without the rights is asked for the administrator password instead: the policy helper
// (given as `helper`) then writes the protected value or removes the file through pkexec.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/browser_policy_store.h"

namespace quillon::platform {

inline constexpr const char* kPolicyFileName = "quillon_webrtc.json";

class ManagedPolicyStore final : public BrowserPolicyStore {
 public:
  explicit ManagedPolicyStore(std::filesystem::path root = "/",
                              std::optional<std::filesystem::path> helper = std::nullopt);

  std::vector<PolicyBrowser> browsers() override;
  std::optional<std::string> read(const PolicyBrowser& browser) override;
  PolicyWriteStatus write(const PolicyBrowser& browser, std::string_view value) override;
  Status remove(const PolicyBrowser& browser) override;

 private:
  struct Refusal {
    std::string text;
    std::chrono::steady_clock::time_point at;
  };
  static constexpr auto kRefusalRemembered = std::chrono::seconds(30);

  PolicyWriteStatus write_directly(const PolicyBrowser& browser, std::string_view value);
  Status ask_helper(std::string_view action, const PolicyBrowser& browser);

  std::filesystem::path root_;
  std::optional<std::filesystem::path> helper_;
  std::optional<Refusal> last_refusal_;
};

// The program's one instance, on the real policy folders.
ManagedPolicyStore& system_browser_policies();

}  // namespace quillon::platform
