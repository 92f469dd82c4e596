// Installing the proxy core on Windows, under Wine: the release's .zip archive is fetched from a
// loopback stand-in of the publisher, checked, unpacked and run for its version before it replaces
// anything; a refused archive leaves the earlier core as it was.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <set>

#include "shield/core_install.h"
#include "tests/shield/release_stand_in.h"
#include "tests/support/temp_env.h"

namespace quillon::tests {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kZipName = "mihomo-windows-amd64-v1.19.30.zip";
constexpr std::string_view kEarlierCore = "an earlier mihomo.exe";

// The stand-in core, built beside this test program.
std::string stand_in_core_exe() {
  std::array<wchar_t, MAX_PATH> own{};
  ::GetModuleFileNameW(nullptr, own.data(), static_cast<DWORD>(own.size()));
  return read_file(fs::path(own.data()).parent_path() / "core_version_standin.exe");
}

class CoreInstallOnWindows : public ::testing::Test {
 protected:
  fs::path bin() const { return home.path() / "quillon" / "bin"; }

  Result<CoreInstallOutcome> install() {
    CoreInstallRequest request;
    // The third place is the parent of bin(), so the core lands in the temporary folder where the
    // checks look; the first two stay unset.
    request.places = {std::nullopt, std::nullopt, home.path() / "quillon"};
    request.outside = &outside;
    request.limits.stall = 5s;
    request.limits.per_file = 30s;
    request.limits.version_check = 20s;
    return install_proxy_core(request);
  }

  std::set<std::string> bin_names() const {
    std::set<std::string> names;
    std::error_code ec;
    // With the error_code overload a missing folder gives an empty set instead of an exception,
    // and the sorted set makes comparisons independent of listing order.
    for (const auto& entry : fs::directory_iterator(bin(), ec)) names.insert(entry.path().filename().string());
    return names;
  }

  const std::string core = stand_in_core_exe();
  ReleaseStandIn release;
  // Members are initialised in declaration order, so release has to stay above outside, which is
  // built from it.
  OutsideServices outside = release.outside();
  TempDir home;
};

TEST_F(CoreInstallOnWindows, TheZipArchiveGivesAVerifiedRunningCore) {
  release.publish({{kZipName, zip_bytes({{"mihomo-windows-amd64.exe", core}})}});
  const auto installed = install();
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(installed->program, bin() / "mihomo.exe");
  EXPECT_NE(installed->version.find("v1.19.30"), std::string::npos) << installed->version;
  EXPECT_EQ(read_file(bin() / "mihomo.exe"), core);
  // The exact set shows that the program got a shorter name than it has in the archive, that two
  // data files came with it and that no leftover of the download stayed behind.
  EXPECT_EQ(bin_names(), (std::set<std::string>{"Country.mmdb", "GeoSite.dat", "mihomo.exe"}));
}

TEST_F(CoreInstallOnWindows, ARefusedArchiveLeavesTheEarlierCoreAndNothingElse) {
  fs::create_directories(bin());
  write_file(bin() / "mihomo.exe", std::string(kEarlierCore));
  struct Case {
    const char* name;
    std::string archive;
    bool with_digest;
  };
  // The rows fail for different reasons: the first archive holds the right program but no digest
  // is stated, the second has a digest but no .exe inside, the third has an .exe whose bytes
  // cannot run and so give no version.
  const std::vector<Case> cases = {
      {"no stated checksum", zip_bytes({{"mihomo-windows-amd64.exe", core}}), false},
      {"no program inside", zip_bytes({{"README.md", "read me"}}), true},
      {"a program that prints no version", zip_bytes({{"mihomo-windows-amd64.exe", "not a program"}}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    release.publish({{kZipName, c.archive, c.with_digest}});
    const auto installed = install();
    ASSERT_FALSE(installed);
    EXPECT_FALSE(installed.error().empty());
    EXPECT_EQ(read_file(bin() / "mihomo.exe"), kEarlierCore);
    // The folder is shared by the three rows, so a leftover from one would also show in the next;
    // the data files must not appear after a refusal either.
    EXPECT_EQ(bin_names(), (std::set<std::string>{"mihomo.exe"}));
  }
}

}  // namespace
}  // namespace quillon::tests
