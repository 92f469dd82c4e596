#pragma once
// Renders the strict proxy-core configuration (config.yaml) for a profile, a routing mode and a
// controller secret. A pure text function: it reads nothing, writes nothing and never fails.

#include <optional>
#include <string>
#include <string_view>

#include "profile/records.h"

namespace quillon {

std::string render_mihomo_config(const ServerProfile& profile, RoutingMode mode, std::string_view controller_secret);

}  // namespace quillon
