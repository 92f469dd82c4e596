#pragma once
// The system proxy on a KDE Plasma desktop: the [Proxy Settings] group of kioslaverc in the user's
// configuration folder ($XDG_CONFIG_HOME, else ~/.config), mapped as platform/linux/kde_proxy_text.h
// describes. Only the keys of the proxy are written; every other line of the file is kept. After
// a write running programs are told to read the setting again (best effort, on the session bus).

#include <filesystem>
#include <optional>

#include "platform/system_proxy_settings.h"

namespace quillon::platform {

class KioslavercSystemProxy final : public SystemProxySettings {
 public:
  // None: the file in the user's configuration folder, looked up at each call.
  explicit KioslavercSystemProxy(std::optional<std::filesystem::path> file = std::nullopt);

  std::optional<SavedSystemProxy> read() override;
  Status write(std::uint32_t enable, std::string_view server, std::string_view override_list) override;

 private:
  std::optional<std::filesystem::path> file_;
};

// The desktop's KDE proxy setting, for the whole process.
KioslavercSystemProxy& kde_system_proxy();

}  // namespace quillon::platform
