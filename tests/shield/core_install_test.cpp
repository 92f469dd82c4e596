#include "shield/core_install.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>

#include "base/sha256.h"
#include "shield/core_unpack.h"
#include "tests/shield/release_stand_in.h"
#include "tests/support/temp_env.h"
#include "tests/support/testhost/loopback_proxies.h"

namespace quillon::tests {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kOldCore = "#!/bin/sh\necho 'Mihomo Meta v1.18.0 linux amd64'\n";
constexpr std::string_view kOldGeosite = "old geosite list\n";

// A private app data folder whose bin/ may hold an earlier core and geosite file.
class InstallHome {
 public:
  fs::path app_data() const { return dir_.path() / "quillon"; }
  fs::path bin() const { return app_data() / "bin"; }
  MihomoPlaces places() const { return {std::nullopt, std::nullopt, app_data()}; }

  // Rewrites both files, so a loop can call it before each case to undo the last install's changes
  // to them. It deletes nothing else in bin/.
  void place_earlier_core() const {
    fs::create_directories(bin());
    write_file(bin() / "mihomo", std::string(kOldCore));
    write_file(bin() / "GeoSite.dat", std::string(kOldGeosite));
  }

  std::set<std::string> bin_names() const {
    std::set<std::string> names;
    // With the error code, a bin/ that does not exist gives an empty set instead of an exception.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(bin(), ec)) names.insert(entry.path().filename().string());
    return names;
  }

  // The earlier files as they were, and nothing beside them.
  void expect_earlier_state() const {
    // Comparing the whole set also catches a partial download or temporary file left in bin/.
    EXPECT_EQ(bin_names(), (std::set<std::string>{"GeoSite.dat", "mihomo"}));
    EXPECT_EQ(read_file(bin() / "mihomo"), kOldCore);
    EXPECT_EQ(read_file(bin() / "GeoSite.dat"), kOldGeosite);
  }

 private:
  TempDir dir_;
};

struct InstallRun {
  Result<CoreInstallOutcome> outcome;
  std::vector<CoreDownloadProgress> reports;
};

class CoreInstallTest : public ::testing::Test {
 protected:
  // The request keeps a pointer to the fixture's outside member, so a test can change that member
  // before or after this call and the install sees it. The limits are short so that a stalled
  // transfer fails in about a second.
  CoreInstallRequest request(std::optional<std::string> proxy = std::nullopt) {
    CoreInstallRequest r;
    r.places = home.places();
    r.outside = &outside;
    r.proxy = std::move(proxy);
    r.limits.stall = 1s;
    r.limits.per_file = 20s;
    r.limits.version_check = 5s;
    return r;
  }

  // Takes the request by value because it puts its own report callback in place of the caller's.
  // The callback holds references to locals, so no report may arrive once install_proxy_core has
  // returned; the lock allows reports from another thread.
  InstallRun install(CoreInstallRequest r) {
    InstallRun run;
    std::mutex mutex;
    r.report = [&](const CoreDownloadProgress& progress) {
      std::lock_guard lock(mutex);
      run.reports.push_back(progress);
    };
    run.outcome = install_proxy_core(r);
    return run;
  }

  void expect_new_state() const {
    EXPECT_EQ(home.bin_names(), (std::set<std::string>{"Country.mmdb", "GeoSite.dat", "mihomo"}));
    EXPECT_EQ(read_file(home.bin() / "mihomo"), stand_in_core());
    EXPECT_EQ(read_file(home.bin() / "GeoSite.dat"), ReleaseStandIn::kGeositeBody);
    EXPECT_EQ(read_file(home.bin() / "Country.mmdb"), ReleaseStandIn::kCountryBody);
    const auto perms = fs::status(home.bin() / "mihomo").permissions();
    EXPECT_NE(perms & fs::perms::owner_exec, fs::perms::none);
  }

  NoProxyEnvironment no_proxy;
  ReleaseStandIn release;
  // Initialised from release, so it must stay declared after it: members are built in the order of
  // declaration.
  OutsideServices outside = release.outside();
  InstallHome home;
};

TEST_F(CoreInstallTest, InstallsTheCoreAndGeodataDirectlyAndThroughEachKindOfLocalProxy) {
  MicroSocks socks;
  TinyProxy http;
  const struct {
    std::string label;
    std::optional<std::string> proxy;
    std::string peer;  // the address the stand-in sees requests come from
  } cases[] = {
      {"direct", std::nullopt, "127.0.0.1"},
      {"microsocks", "socks5h://127.0.0.1:" + std::to_string(socks.port()), socks.outgoing()},
      {"tinyproxy", "http://127.0.0.1:" + std::to_string(http.port()), http.outgoing()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    home.place_earlier_core();
    // The server's request list grows over all the cases. Only the entries from this index on
    // belong to the current run, and there must be some, or the loop over peers would check
    // nothing.
    const auto before = release.server().requests().size();
    InstallRun run = install(request(c.proxy));
    ASSERT_TRUE(run.outcome) << run.outcome.error();
    EXPECT_EQ(run.outcome->version, "Mihomo Meta v1.19.30 linux amd64 with go1.24.4");
    EXPECT_EQ(run.outcome->program, home.bin() / "mihomo");
    expect_new_state();
    const auto requests = release.server().requests();
    ASSERT_GT(requests.size(), before);
    for (std::size_t i = before; i < requests.size(); ++i) EXPECT_EQ(requests[i].peer, c.peer) << requests[i].path;
  }
}

TEST_F(CoreInstallTest, FollowsARedirectToAnExpectedHostAndShowsProgressOfASlowDrip) {
  const std::string archive = gzip_bytes(stand_in_core() + std::string(200 * 1024, '#'));
  release.publish({{ReleaseStandIn::kCoreAssetName, archive}});
  StubResponse moved{302, "", "text/plain"};
  moved.headers = {{"Location", "/cdn/core.gz"}};
  release.answer(ReleaseStandIn::asset_path(ReleaseStandIn::kCoreAssetName), moved);
  StubResponse drip{200, archive, "application/octet-stream"};
  // Cuts the archive into at most six pieces whatever its compressed size: 1200 bytes give pieces
  // of 201, five full ones and a last one of 195. The added one keeps the piece size above zero
  // for a tiny archive.
  drip.drip_bytes = archive.size() / 6 + 1;
  drip.drip_pause = 400ms;
  release.answer("/cdn/core.gz", drip);

  CoreInstallRequest slow_but_moving = request();
  // The pauses are well under the stall limit, but a loaded machine can starve the stand-in's
  // sender for a while; this case is about progress, the stall refusal has its own case.
  slow_but_moving.limits.stall = 10s;
  InstallRun run = install(slow_but_moving);
  ASSERT_TRUE(run.outcome) << run.outcome.error();
  std::vector<std::uint64_t> partial;
  for (const CoreDownloadProgress& p : run.reports)
    if (p.phase == "downloading" && p.file == ReleaseStandIn::kCoreAssetName && p.received_bytes > 0 &&
        p.received_bytes < archive.size()) {
      EXPECT_EQ(p.expected_bytes, archive.size());
      partial.push_back(p.received_bytes);
    }
  EXPECT_GE(std::set<std::uint64_t>(partial.begin(), partial.end()).size(), 2u) << "progress in steps";
  EXPECT_TRUE(std::is_sorted(partial.begin(), partial.end()));
  // Folds runs of reports with the same phase into one entry. The first five entries must follow
  // the order below; what comes between them and the final "installing" is left open.
  std::vector<std::string> phases;
  for (const CoreDownloadProgress& p : run.reports)
    if (phases.empty() || phases.back() != p.phase) phases.push_back(p.phase);
  const std::vector<std::string> order = {"listing", "downloading", "verifying", "unpacking", "checking"};
  EXPECT_TRUE(std::equal(order.begin(), order.end(), phases.begin())) << testing::PrintToString(phases);
  EXPECT_EQ(phases.back(), "installing");
}

struct FaultCase {
  std::string label;
  std::function<void(ReleaseStandIn&)> fault;
  std::string sentence;  // a part of the error the user reads
};

TEST_F(CoreInstallTest, EveryFaultIsRefusedWithASentenceAndLeavesTheEarlierCoreAlone) {
  const std::string good = gzip_bytes(stand_in_core());
  const std::string asset = ReleaseStandIn::kCoreAssetName;
  // The returned function copies asset and location, since it runs after this call has ended and
  // its parameter is gone.
  auto redirect_to = [&](std::string location) {
    return [asset, location](ReleaseStandIn& r) {
      StubResponse moved{302, "", "text/plain"};
      moved.headers = {{"Location", location}};
      r.answer(ReleaseStandIn::asset_path(asset), moved);
    };
  };
  const FaultCase cases[] = {
      {"wrong checksum",
       [&](ReleaseStandIn& r) {
         // The listing states the checksum of the good archive, but the download is another valid
         // archive with a runnable core. Only the checksum comparison can tell them apart.
         r.publish({{asset, good}});
         StubResponse other{200, gzip_bytes(stand_in_core("v6.6.6")), "application/octet-stream"};
         r.answer(ReleaseStandIn::asset_path(asset), other);
       },
       "「" + asset + "」的 SHA-256 校验值与发布方给出的不符"},
      {"no checksum stated",
       [&](ReleaseStandIn& r) {
         r.publish({{asset, good, false}});
       },
       "发布方没有给出「" + asset + "」的 SHA-256 校验值"},
      {"checksum file without the asset",
       [&](ReleaseStandIn& r) {
         // The checksum has the right length of 64 hex digits but belongs to x.gz, so it must not
         // be taken for the asset's.
         r.publish({{asset, good, false}, {"checksums.txt", std::string(64, 'a') + "  x.gz\n"}});
       },
       "发布方没有给出「" + asset + "」的 SHA-256 校验值"},
      {"truncated body",
       [&](ReleaseStandIn& r) {
         StubResponse cut{200, good.substr(0, good.size() / 2), "application/octet-stream"};
         cut.announced_length = good.size();
         r.answer(ReleaseStandIn::asset_path(asset), cut);
       },
       "下载「" + asset + "」失败"},
      {"stalled body",
       [&](ReleaseStandIn& r) {
         StubResponse stall{200, good, "application/octet-stream"};
         // Far beyond the stall limit of 1 s. The loop below allows 15 s, less than the 20 s per
         // file, so it is the stall limit that has to end this transfer.
         stall.body_delay = 30s;
         r.answer(ReleaseStandIn::asset_path(asset), stall);
       },
       "下载「" + asset + "」失败"},
      {"redirect to another host", redirect_to("http://127.0.0.2:1/core.gz"),
       "下载地址指向了不受信任的位置（http://127.0.0.2）"},
      {"redirect to another scheme", redirect_to("ftp://127.0.0.1/core.gz"),
       "下载地址指向了不受信任的位置（ftp://127.0.0.1）"},
      {"redirect loop", redirect_to("/files/" + asset), "重定向次数过多"},
      {"listing unavailable",
       [](ReleaseStandIn& r) {
         r.answer("/core/releases/latest", {503, "busy"});
       },
       "下载「发布列表」失败：服务器返回 HTTP 503"},
      {"no build for this platform",
       [](ReleaseStandIn& r) {
         r.publish({{"mihomo-darwin-amd64-v1.19.30.gz", "x"}});
       },
       "没有适合本机"},
      {"only names of another pattern",
       [&](ReleaseStandIn& r) {
         // All three names start like a Linux build, but one has a version of 200,000 letters and
         // two contain path steps. None may count as a match.
         r.publish({{"mihomo-linux-amd64-" + std::string(200000, 'a') + ".gz", good},
                    {"mihomo-linux-amd64-/../../v1.19.30.gz", good},
                    {"mihomo-linux-amd64-v1.19.30/../../../x.gz", good}});
       },
       "没有适合本机"},
      {"not a gzip archive",
       [&](ReleaseStandIn& r) {
         // This and the next two rows publish the bad content itself, so its checksum agrees and
         // the fault is met only at unpacking or at the version check.
         r.publish({{asset, "plain bytes, not gzip"}});
       },
       "下载的文件不是 gzip 压缩包"},
      {"a damaged gzip archive",
       [&](ReleaseStandIn& r) {
         // A gzip trailer is 8 bytes long, so dropping 12 also removes the last 4 bytes before it.
         r.publish({{asset, good.substr(0, good.size() - 12)}});
       },
       "压缩包已损坏"},
      {"a program that prints no version",
       [&](ReleaseStandIn& r) {
         r.publish({{asset, gzip_bytes("#!/bin/sh\nexit 0\n")}});
       },
       "未在限定时间内输出版本信息"},
      {"geodata with a wrong checksum",
       [](ReleaseStandIn& r) {
         r.answer(ReleaseStandIn::geodata_path("country.mmdb"), {200, "tampered", "application/octet-stream"});
       },
       "「country.mmdb」的 SHA-256 校验值与发布方给出的不符"},
      {"geodata without a stated checksum",
       [](ReleaseStandIn& r) {
         r.answer(ReleaseStandIn::geodata_path("geosite.dat.sha256sum"), {200, "", "text/plain"});
       },
       "发布方没有给出「geosite.dat」的 SHA-256 校验值"},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.label);
    ReleaseStandIn faulty;
    c.fault(faulty);
    outside = faulty.outside();
    home.place_earlier_core();
    const auto started = std::chrono::steady_clock::now();
    InstallRun run = install(request());
    ASSERT_FALSE(run.outcome);
    EXPECT_NE(run.outcome.error().find(c.sentence), std::string::npos) << run.outcome.error();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
    home.expect_earlier_state();
  }
}

// Over plain http anyone on the way could hand over another listing, checksums included.
TEST_F(CoreInstallTest, TheReleaseProgramDownloadsOverHttpsOnly) {
  outside.download_schemes = release_outside_services().download_schemes;
  home.place_earlier_core();
  const InstallRun run = install(request());
  ASSERT_FALSE(run.outcome);
  EXPECT_NE(run.outcome.error().find("下载地址指向了不受信任的位置（http://127.0.0.1），已拒绝。"), std::string::npos)
      << run.outcome.error();
  EXPECT_TRUE(release.server().requests().empty());
  home.expect_earlier_state();
}

TEST_F(CoreInstallTest, ARunningCoreIsNotReplaced) {
  home.place_earlier_core();
  for (bool running_from_the_start : {true, false}) {
    CoreInstallRequest r = request();
    int asked = 0;
    // In the first round the answer is true at once. In the second it is false on the first call,
    // when asked becomes 1, and true from the second call on, like a core started during the
    // install. The installer must therefore ask again before it replaces anything.
    r.core_running = [&] { return running_from_the_start || ++asked > 1; };
    InstallRun run = install(r);
    ASSERT_FALSE(run.outcome);
    EXPECT_EQ(run.outcome.error(), kCoreInUse);
    home.expect_earlier_state();
  }
}

TEST_F(CoreInstallTest, ACancelMidwayStopsTheDownloadAndLeavesTheEarlierCore) {
  const std::string archive = gzip_bytes(stand_in_core() + std::string(100 * 1024, '#'));
  release.publish({{ReleaseStandIn::kCoreAssetName, archive}});
  StubResponse drip{200, archive, "application/octet-stream"};
  drip.drip_bytes = 4096;
  drip.drip_pause = 200ms;
  release.answer(ReleaseStandIn::asset_path(ReleaseStandIn::kCoreAssetName), drip);
  home.place_earlier_core();

  std::stop_source cancel;
  CoreInstallRequest r = request();
  r.cancelled = cancel.get_token();
  // Cancels from inside the callback as soon as some bytes of the core have arrived. The test
  // calls install_proxy_core itself because install() would overwrite this callback.
  r.report = [&](const CoreDownloadProgress& p) {
    if (p.received_bytes > 0 && p.file == ReleaseStandIn::kCoreAssetName) cancel.request_stop();
  };
  const auto started = std::chrono::steady_clock::now();
  auto outcome = install_proxy_core(r);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), kCoreInstallCancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  home.expect_earlier_state();
}

struct UnpackCase {
  std::string label;
  std::string archive;
  std::optional<std::string> program;  // the content unpacked, or none for a refusal
  std::uint64_t limit = kMaxUnpackedCoreBytes;
};

TEST(CoreUnpack, GzipArchives) {
  const std::string core = stand_in_core();
  const std::string packed = gzip_bytes(core);
  std::string flipped = packed;
  // The trailer is four CRC bytes followed by four length bytes, so this is the third CRC byte;
  // the compressed data and the length stay intact.
  flipped[flipped.size() - 6] ^= 0x55;  // the trailer's CRC
  // An archive with empty content is well-formed gzip but is refused all the same, as it holds no
  // program. The last row unpacks to 5000 bytes against a limit of 4096.
  const UnpackCase cases[] = {
      {"good", packed, core},
      {"cut off", packed.substr(0, packed.size() - 10), std::nullopt},
      {"a wrong CRC", flipped, std::nullopt},
      {"empty content", gzip_bytes(""), std::nullopt},
      {"not gzip at all", core, std::nullopt},
      {"larger than allowed", gzip_bytes(std::string(5000, 'x')), std::nullopt, 4096},
  };
  for (const UnpackCase& c : cases) {
    TempDir dir;
    write_file(dir.path() / "in.gz", c.archive);
    const Status unpacked = gunzip_file(dir.path() / "in.gz", dir.path() / "mihomo", c.limit);
    EXPECT_EQ(unpacked.has_value(), c.program.has_value()) << c.label;
    if (c.program && unpacked) {
      EXPECT_EQ(read_file(dir.path() / "mihomo"), *c.program) << c.label;
    }
  }
}

TEST(CoreUnpack, ZipArchivesGiveTheirOneProgram) {
  const std::string core = "MZ stand-in program";
  std::string corrupt = zip_bytes({{"mihomo-windows-amd64.exe", core}});
  // A local header is 30 bytes long and this entry's name 24, so the index is 58. Renaming the
  // entry means changing the 24 too.
  corrupt[30 + 24 + 4] ^= 0x5a;  // past the local header and the entry's name: its compressed data
  // Exactly one entry must end in .exe: other files are passed over, while two programs are
  // refused rather than one being picked. The result goes to the path the caller gives, whatever
  // the entry is called.
  const UnpackCase cases[] = {
      {"one program", zip_bytes({{"mihomo-windows-amd64.exe", core}}), core},
      {"beside other files", zip_bytes({{"README.md", "r"}, {"mihomo-windows-amd64.exe", core}}), core},
      {"two programs", zip_bytes({{"a.exe", core}, {"b.exe", core}}), std::nullopt},
      {"no program", zip_bytes({{"README.md", "r"}}), std::nullopt},
      {"damaged data", corrupt, std::nullopt},
      {"not a zip", "plain bytes", std::nullopt},
      {"larger than allowed", zip_bytes({{"m.exe", std::string(5000, 'x')}}), std::nullopt, 4096},
  };
  for (const UnpackCase& c : cases) {
    TempDir dir;
    write_file(dir.path() / "in.zip", c.archive);
    const Status unpacked = unzip_program(dir.path() / "in.zip", ".exe", dir.path() / "mihomo.exe", c.limit);
    EXPECT_EQ(unpacked.has_value(), c.program.has_value()) << c.label;
    if (c.program && unpacked) {
      EXPECT_EQ(read_file(dir.path() / "mihomo.exe"), *c.program) << c.label;
    }
  }
}

}  // namespace
}  // namespace quillon::tests
