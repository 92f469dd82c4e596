#include "app/services.h"

namespace quillon {

Services make_platform_services() { return Services{}; }

}  // namespace quillon
