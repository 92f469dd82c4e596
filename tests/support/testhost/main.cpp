// quillon_testhost: the quillon command line (`invoke COMMAND [JSON-ARGS]`, `rpc`) for end-to-end
// tests, with the platform services of the real program except where the environment of the
// test moves them somewhere the test owns. Only this program reads these variables:
//
//   QUILLON_TEST_OUTSIDE_BASE=http://127.0.0.1:PORT
//       One loopback server stands in for every outside web service:
//         GET /ipv4?format=json                          IPv4 echo: {"ip":"…"}
//         GET /ipv6?format=json                          IPv6 echo: {"ip":"…"}
//         GET /cdn-cgi/trace                             the AI service's trace: "ip=…\nloc=…\ncolo=…\n"
//         GET /geo1/ADDRESS                              first geolocation: {"success":true,"timezone":{"id":"…"}}
//         GET /geo2/json/ADDRESS?fields=status,timezone  second geolocation: {"status":"success","timezone":"…"}
//         /ip-check/                                     the external IP-check page
//         GET /core/releases/latest                      the proxy core's release listing (JSON assets)
//         GET /geodata/NAME, /geodata/NAME.sha256sum     the core's geodata files and their SHA-256
//       Downloads (and the redirects they follow) may go to that server's host only.
//       The host names in the user's texts stay "api.ipify.org" and "claude.ai".
//       Unset: http://127.0.0.1:9, where nothing listens, so every outside request fails at once.
//   QUILLON_TEST_POLICY_ROOT=DIR
//       The browsers' policy folders live under DIR (DIR/etc/opt/chrome/policies/managed, …).
//       Unset: there is no policy store, and the environment guard's commands say it is unavailable.
//   DBUS_SYSTEM_BUS_ADDRESS (read by GIO)
//       The time zone goes through timedated on that bus (a private bus with a mocked timedated).
//       Unset: there is no time zone service, so a test never changes the machine's own time zone.
//   QUILLON_TEST_KILL_AT=N[:before|after]
//       The program ends with SIGKILL just before (the default) or just after the N-th call that
//       reaches the host through a seam (system proxy, time zone, browser policies), counted from 1.
//   QUILLON_TEST_SEAM_LOG=FILE
//       Each such call is appended to FILE as "N seam.call detail", before it runs.

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "app/cli/cli.h"
#include "platform/linux/managed_policy_store.h"
#include "platform/linux/timedated_time_zone.h"
#include "tests/support/testhost/counted_seams.h"
#include "platform/outside_services_stand_in.h"

namespace {

const char* environment(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  const char* base = environment("QUILLON_TEST_OUTSIDE_BASE");
  static const quillon::OutsideServices outside = quillon::outside_services_at(base ? base : "http://127.0.0.1:9");
  static std::optional<quillon::platform::ManagedPolicyStore> policies;
  if (const char* root = environment("QUILLON_TEST_POLICY_ROOT")) policies.emplace(root);
  static quillon::platform::TimedatedTimeZone time_zone;

  std::optional<quillon::tests::KillPoint> kill_at;
  if (const char* point = environment("QUILLON_TEST_KILL_AT")) {
    kill_at = quillon::tests::parse_kill_point(point);
    if (!kill_at) {
      std::cerr << "QUILLON_TEST_KILL_AT must be N, N:before or N:after (N from 1)\n";
      return 2;
    }
  }
  const char* log = environment("QUILLON_TEST_SEAM_LOG");
  static quillon::tests::SeamCalls calls(kill_at, log ? std::optional<std::filesystem::path>(log) : std::nullopt);

  quillon::Services services = quillon::make_platform_services();
  services.outside = &outside;
  static quillon::tests::CountedSystemProxy system_proxy(*services.system_proxy, calls);
  services.system_proxy = &system_proxy;
  static std::optional<quillon::tests::CountedPolicyStore> counted_policies;
  if (policies) counted_policies.emplace(*policies, calls);
  services.browser_policies = counted_policies ? &*counted_policies : nullptr;
  static quillon::tests::CountedTimeZone counted_time_zone(time_zone, calls);
  services.time_zone = environment("DBUS_SYSTEM_BUS_ADDRESS") ? &counted_time_zone : nullptr;
  // Terminals and Claude Code follow the shield only in a home folder the test names, so that a
  // test never changes the settings of the user who runs it.
  const char* home = environment("QUILLON_TEST_USER_HOME");
  services.user_home = home ? std::optional<std::filesystem::path>(home) : std::nullopt;
  static std::optional<quillon::tests::CountedSessionEnvironment> counted_session;
  if (home && services.session_environment) counted_session.emplace(*services.session_environment, calls);
  services.session_environment = counted_session ? &*counted_session : nullptr;

  const std::string verb = argc > 1 ? argv[1] : "";
  if (verb == "invoke" && (argc == 3 || argc == 4))
    return quillon::cli::run_invoke(services, argv[2], argc == 4 ? std::optional<std::string>(argv[3]) : std::nullopt);
  if (verb == "rpc" && argc == 2) return quillon::cli::run_rpc(services);
  std::cerr << "usage: quillon_testhost invoke COMMAND [JSON-ARGS] | quillon_testhost rpc\n";
  return 2;
}
