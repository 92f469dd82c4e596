/*
 * Chooses the service addresses once, on the first call, so changing the variable later has no
 * effect; an empty one counts as unset.
 */
#include <cstdlib>
#include <string>

#include "platform/outside_services_stand_in.h"
#include "platform/program_outside_services.h"

namespace quillon {

const OutsideServices& program_outside_services() {
  static const OutsideServices services = [] {
    const char* base = std::getenv("QUILLON_TEST_OUTSIDE_BASE");
    return base && *base ? outside_services_at(base) : release_outside_services();
  }();
  return services;
}

}  // namespace quillon
