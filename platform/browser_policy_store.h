#pragma once
// The browsers' policy value WebRtcIPHandlingPolicy (Linux: one JSON file of ours in each
// browser's managed-policy folder; Windows: the current user's policy keys).

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace quillon::platform {

// One browser of the platform's table: its display name and where its policy lives.
struct PolicyBrowser {
  std::string name;
  std::string target;
};

struct PolicyWriteError {
  // The user's sentence: "创建 <name> WebRTC 策略项失败: …" or "写入 <name> WebRTC 策略失败: …".
  std::string text;
  // The user lacks the right to write there (an administrator could).
  bool access_denied = false;
};

using PolicyWriteStatus = std::expected<void, PolicyWriteError>;

class BrowserPolicyStore {
 public:
  virtual ~BrowserPolicyStore() = default;
  // The platform's browsers, in table order. The other calls take only these.
  virtual std::vector<PolicyBrowser> browsers() = 0;
  // The value as text; none when its place, the value or its text cannot be read.
  virtual std::optional<std::string> read(const PolicyBrowser& browser) = 0;
  // Creates the place when missing, then writes the value.
  virtual PolicyWriteStatus write(const PolicyBrowser& browser, std::string_view value) = 0;
  // Deletes the value; its place stays. The error is the system's text.
  virtual Status remove(const PolicyBrowser& browser) = 0;
};

}  // namespace quillon::platform
