#pragma once
// The outside web services this program talks to. A release always has release_outside_services();
// only builds with the test hooks let QUILLON_TEST_OUTSIDE_BASE (http://HOST:PORT) put every one of
// them at one stand-in (outside_services_at), so that end-to-end tests serve them from loopback.

#include "base/outside_services.h"

namespace quillon {

const OutsideServices& program_outside_services();

}  // namespace quillon
