// Every record with a field list read from JSON text (base/json.h read_record_text). The first
// input byte picks the record; the rest is the text. Whatever the text, reading answers a record
// or an error and nothing else happens (no exception escapes, no undefined behaviour); a record
// read is written in its fixed form, and reading that form gives the same record and the same
// text again.
#include <string>
#include <tuple>

#include "base/json.h"
#include "fuzz/fuzz_expect.h"
#include "health/checkup.h"
#include "health/environment_safety.h"
#include "hostnet/env_guard_records.h"
#include "localvpn/local_vpn_detection.h"
#include "localvpn/port_probe.h"
#include "platform/system_proxy_settings.h"
#include "profile/records.h"
#include "shield/dry_run_bundle.h"
#include "shield/shield_status.h"

namespace {

using namespace quillon;

template <class Record>
void check_record(std::string_view text) {
  const Result<Record> read = read_record_text<Record>(text);
  if (!read) {
    FUZZ_EXPECT(!read.error().empty());
    return;
  }
  const std::string written = to_file_json(Json(*read));
  const Result<Record> reread = read_record_text<Record>(written);
  FUZZ_EXPECT(reread.has_value());
  FUZZ_EXPECT(to_file_json(Json(*reread)) == written);
  if constexpr (std::equality_comparable<Record>) FUZZ_EXPECT(*reread == *read);
}

using Records =
    std::tuple<LocalVpnConfig, IspLandingConfig, RealityConfig, Hysteria2Config, ServerProfile, LocalVpnQuickSetupInput,
               platform::SavedSystemProxy, WebRtcEntryBackup, EnvGuardBackup, EnvGuardStatus, ShieldStatus,
               DryRunBundle, HealthProbe, HealthReport, EnvironmentSafety, PortProbeResult, LocalVpnDetection>;

template <std::size_t... I>
void check_chosen(std::size_t choice, std::string_view text, std::index_sequence<I...>) {
  ((choice == I ? check_record<std::tuple_element_t<I, Records>>(text) : void()), ...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  constexpr std::size_t kCount = std::tuple_size_v<Records>;
  check_chosen(data[0] % kCount, fuzz::text_of(data + 1, size - 1), std::make_index_sequence<kCount>{});
  return 0;
}
