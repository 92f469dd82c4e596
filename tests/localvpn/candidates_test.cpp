/*
 * Checks how gather_candidates merges three sources into one ordered list: the present system
 * proxy, the backup left by a takeover, and the fixed ports. The earlier source wins, so a later
 * repeat of the same host and port is dropped, and our own reserved ports are left out. The text
 * of an enabled, non-blank system proxy is returned beside the list even when it gives no
 * candidate. The scenarios vary the fake setting, the backup file and the port list.
 */
#include "localvpn/local_vpn_detection.h"

#include <gtest/gtest.h>

#include "tests/localvpn/fake_seams.h"
#include "tests/localvpn/printers.h"
#include "tests/support/temp_env.h"

namespace quillon {
namespace {

using platform::SavedSystemProxy;
using tests::FakeSystemProxy;

// 17890 is a reserved port, so gather_candidates drops it and the expected results hold at most
// the other three.
constexpr std::array<std::uint16_t, 4> kShortList = {7890, 17890, 7897, 1080};

// All three keys are written because a backup lacking one counts as none.
std::string backup_json(std::uint32_t enable, const std::string& server) {
  return Json({{"proxy_enable", enable}, {"proxy_server", server}, {"proxy_override", "<local>"}}).dump(2);
}

struct CandidateCase {
  std::string name;
  std::optional<SavedSystemProxy> present;
  std::optional<std::string> backup_file;
  std::vector<Candidate> expected;
  // The system proxy text as stored, surrounding blanks included; none when enable is not 1 or the
  // text is blank.
  std::optional<std::string> raw;
};

TEST(GatherCandidates, OrderSourcesReservedPortsAndRepeats) {
  const Candidate fixed7890{"127.0.0.1", 7890, kFromFixedPort};
  const Candidate fixed7897{"127.0.0.1", 7897, kFromFixedPort};
  const Candidate fixed1080{"127.0.0.1", 1080, kFromFixedPort};
  const std::vector<CandidateCase> cases = {
      {"nothing configured", std::nullopt, std::nullopt, {fixed7890, fixed7897, fixed1080}, std::nullopt},
      {"proxy off",
       SavedSystemProxy{0, "127.0.0.1:8001", ""},
       std::nullopt,
       {fixed7890, fixed7897, fixed1080},
       std::nullopt},
      {"proxy on, blank text",
       SavedSystemProxy{1, "  ", ""},
       std::nullopt,
       {fixed7890, fixed7897, fixed1080},
       std::nullopt},
      {"enable other than 1",
       SavedSystemProxy{2, "127.0.0.1:8001", ""},
       std::nullopt,
       {fixed7890, fixed7897, fixed1080},
       std::nullopt},
      {"system proxy first",
       SavedSystemProxy{1, " 127.0.0.1:8001 ", ""},
       std::nullopt,
       {{"127.0.0.1", 8001, kFromSystemProxy}, fixed7890, fixed7897, fixed1080},
       " 127.0.0.1:8001 "},
      {"system proxy on a fixed port is not repeated",
       SavedSystemProxy{1, "localhost:7897", ""},
       std::nullopt,
       {{"127.0.0.1", 7897, kFromSystemProxy}, fixed7890, fixed1080},
       "localhost:7897"},
      {"another machine",
       SavedSystemProxy{1, "192.168.1.2:8080", ""},
       std::nullopt,
       {{"192.168.1.2", 8080, kFromSystemProxy}, fixed7890, fixed7897, fixed1080},
       "192.168.1.2:8080"},
      {"our own takeover adds nothing but is reported",
       SavedSystemProxy{1, "127.0.0.1:17890", ""},
       std::nullopt,
       {fixed7890, fixed7897, fixed1080},
       "127.0.0.1:17890"},
      {"unparsable text is still reported",
       SavedSystemProxy{1, "127.0.0.1:70000", ""},
       std::nullopt,
       {fixed7890, fixed7897, fixed1080},
       "127.0.0.1:70000"},
      {"backup found during our takeover",
       SavedSystemProxy{1, "127.0.0.1:17890", ""},
       backup_json(1, "127.0.0.1:7897"),
       {{"127.0.0.1", 7897, kFromSavedSystemProxy}, fixed7890, fixed1080},
       "127.0.0.1:17890"},
      {"backup equal to the system proxy is not repeated",
       SavedSystemProxy{1, "127.0.0.1:8001", ""},
       backup_json(1, "127.0.0.1:8001"),
       {{"127.0.0.1", 8001, kFromSystemProxy}, fixed7890, fixed7897, fixed1080},
       "127.0.0.1:8001"},
      {"backup switched off",
       std::nullopt,
       backup_json(0, "127.0.0.1:8002"),
       {fixed7890, fixed7897, fixed1080},
       std::nullopt},
      {"backup of a reserved port",
       std::nullopt,
       backup_json(1, "127.0.0.1:19090"),
       {fixed7890, fixed7897, fixed1080},
       std::nullopt},
      {"broken backup counts as none",
       std::nullopt,
       std::string("{\"proxy_enable\": 1,"),
       {fixed7890, fixed7897, fixed1080},
       std::nullopt},
      {"backup without a key counts as none",
       std::nullopt,
       std::string("{\"proxy_enable\": 1, \"proxy_server\": \"127.0.0.1:8003\"}"),
       {fixed7890, fixed7897, fixed1080},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tests::TempDir runtime;
    // Without a backup_file the folder stays empty, as on a machine where no takeover has saved
    // anything.
    if (c.backup_file) tests::write_file(runtime.path() / "prev_sysproxy.json", *c.backup_file);
    FakeSystemProxy settings;
    settings.value = c.present;
    const CandidateList list = gather_candidates(&settings, runtime.path(), kShortList);
    EXPECT_EQ(list.candidates, c.expected);
    EXPECT_EQ(list.raw_system_proxy, c.raw);
  }
}

TEST(GatherCandidates, WithoutASettingsSeamOnlyTheBackupAndFixedPorts) {
  tests::TempDir runtime;
  tests::write_file(runtime.path() / "prev_sysproxy.json", backup_json(1, "127.0.0.1:8004"));
  // A null settings pointer is allowed and means no system proxy entry and no raw text.
  const CandidateList list = gather_candidates(nullptr, runtime.path(), kShortList);
  // One entry from the backup plus three fixed ports; front() below needs a non-empty list, so a
  // mismatch must stop the test here.
  ASSERT_EQ(list.candidates.size(), 4u);
  EXPECT_EQ(list.candidates.front(), (Candidate{"127.0.0.1", 8004, kFromSavedSystemProxy}));
  EXPECT_EQ(list.raw_system_proxy, std::nullopt);
}

TEST(GatherCandidates, TheDefaultListIsTheThirteenFixedPortsInOrder) {
  tests::TempDir runtime;
  const CandidateList list = gather_candidates(nullptr, runtime.path());
  std::vector<std::uint16_t> ports;
  // The order is part of the expectation, since an earlier port is preferred when several answer.
  for (const auto& c : list.candidates) ports.push_back(c.port);
  EXPECT_EQ(ports, (std::vector<std::uint16_t>{7890, 7892, 7897, 7891, 10808, 10809, 1080, 2080, 2081, 20171, 8889,
                                               8080, 8888}));
}

}  // namespace
}  // namespace quillon
