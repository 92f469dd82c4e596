#pragma once
// An in-memory system proxy with the write rules of the real one (empty texts leave the value
// alone; a value written is there, one removed is absent and reads as 0 or empty), recording every
// write and removal. `values` none: the setting cannot be opened.

#include <algorithm>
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
    now_present(platform::kProxyEnableName);
    if (!server.empty()) {
      values->proxy_server = server;
      now_present(platform::kProxyServerName);
    }
    if (!override_list.empty()) {
      values->proxy_override = override_list;
      now_present(platform::kProxyOverrideName);
    }
    if (writes_landing_as_failures > 0) {
      --writes_landing_as_failures;
      return fail("写入 ProxyServer 失败: 写入后读回的值不一致（设置未能保存）");
    }
    return {};
  }

  Status remove(const std::vector<std::string>& names) override {
    removals.push_back(names);
    if (write_error) return fail(*write_error);
    if (!values) return fail("打开系统代理注册表项失败: not available");
    for (const auto name : {platform::kProxyEnableName, platform::kProxyServerName, platform::kProxyOverrideName}) {
      if (std::ranges::find(names, name) == names.end() ||
          std::ranges::find(values->absent, name) != values->absent.end())
        continue;
      if (name == platform::kProxyEnableName) values->proxy_enable = 0;
      if (name == platform::kProxyServerName) values->proxy_server.clear();
      if (name == platform::kProxyOverrideName) values->proxy_override.clear();
      values->absent.emplace_back(name);
    }
    sort_absent();
    return {};
  }

  std::optional<platform::SavedSystemProxy> values;
  std::vector<Write> writes;
  std::vector<std::vector<std::string>> removals;
  std::optional<std::string> write_error;
  // How many writes from now land but are reported as failed, as a read-back that misses its own
  // write reports them.
  int writes_landing_as_failures = 0;

 private:
  void now_present(std::string_view name) { std::erase(values->absent, name); }
  // The real setting lists absent values in the order of its three values.
  void sort_absent() {
    const auto rank = [](const std::string& name) {
      return name == platform::kProxyEnableName ? 0 : name == platform::kProxyServerName ? 1 : 2;
    };
    std::ranges::sort(values->absent, {}, rank);
  }
};

// The backup file's text for these values.
inline std::string backup_text(const platform::SavedSystemProxy& saved) { return to_file_json(Json(saved)); }

}  // namespace quillon::tests
