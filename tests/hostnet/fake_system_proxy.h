#pragma once
// An in-memory system proxy with the write rules of the real one (empty texts leave the value
// alone), recording every write. `values` none: the setting cannot be opened.

#include <optional>
#include <string>
#include <vector>

#include "hostnet/system_proxy.h"
#include "platform/system_proxy_settings.h"

namespace quillon::tests {

class FakeSystemProxy final : public platform::SystemProxySettings {
 public:
  struct Write {
    std::uint32_t enable;
    std::string server;
    std::string override_list;
    bool operator==(const Write&) const = default;
  };

  explicit FakeSystemProxy(std::optional<platform::SavedSystemProxy> initial = platform::SavedSystemProxy{})
      : values(std::move(initial)) {}

  std::optional<platform::SavedSystemProxy> read() override { return values; }

  Status write(std::uint32_t enable, std::string_view server, std::string_view override_list) override {
    writes.push_back({enable, std::string(server), std::string(override_list)});
    if (write_error) return fail(*write_error);
    if (!values) return fail("打开系统代理注册表项失败: not available");
    values->proxy_enable = enable;
    if (!server.empty()) values->proxy_server = server;
    if (!override_list.empty()) values->proxy_override = override_list;
    return {};
  }

  std::optional<platform::SavedSystemProxy> values;
  std::vector<Write> writes;
  std::optional<std::string> write_error;
};

// The backup file's text for these values.
inline std::string backup_text(const platform::SavedSystemProxy& saved) { return to_file_json(Json(saved)); }

}  // namespace quillon::tests
