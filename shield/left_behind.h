#pragma once
// What a quillon that did not end cleanly (killed, crashed, the power lost) or a proxy core that
// stopped on its own leaves on the host: the system proxy pointing at our port with nothing
// listening there, so every browser fails, and the backup of the user's own setting.

#include <optional>

#include "base/json.h"
#include "core/app_context.h"

namespace quillon {

struct LeftBehind {
  // The system proxy is our manual setting on 127.0.0.1:17890.
  bool system_proxy = false;
  // The backup of the user's own setting (prev_sysproxy.json) is still in the runtime folder.
  bool proxy_backup = false;
  bool operator==(const LeftBehind&) const = default;
};

constexpr auto json_fields(std::type_identity<LeftBehind>) {
  return std::tuple{field("system_proxy", &LeftBehind::system_proxy), field("proxy_backup", &LeftBehind::proxy_backup)};
}

// None when nothing is left behind, when a core of ours runs (in this program, or another
// quillon's on our port), while a change of the host is under way, and in safe mode (nothing
// may be put back then).
std::optional<LeftBehind> find_left_behind(AppContext& ctx);

}  // namespace quillon
