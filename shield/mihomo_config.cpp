#include "shield/mihomo_config.h"

#include "base/text.h"

namespace quillon {

std::optional<IspLandingConfig> usable_isp_landing(const ServerProfile& profile) {
  const auto& landing = profile.isp_landing;
  if (!landing || !landing->enabled || is_blank(landing->server) || landing->port == 0) return std::nullopt;
  return landing;
}

std::string render_mihomo_config(const ServerProfile&, RoutingMode, std::string_view) { return {}; }

}  // namespace quillon
