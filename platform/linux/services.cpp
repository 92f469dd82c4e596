#include "app/services.h"

namespace quillon {

// Each seam's Linux implementation lives for the whole process; one line per seam below.
Services make_platform_services() {
  Services services;
  return services;
}

}  // namespace quillon
