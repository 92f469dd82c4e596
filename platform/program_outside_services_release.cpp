/*
 * Hands out the release addresses as they are, with no override.
 */
#include "platform/program_outside_services.h"

namespace quillon {

const OutsideServices& program_outside_services() { return release_outside_services(); }

}  // namespace quillon
