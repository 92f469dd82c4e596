#include "shield/core_release.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shield/core_install.h"

namespace quillon {
namespace {

// Size and digest are the same for every asset, so what a test picks can depend on nothing but the
// names and their order.
std::vector<ReleaseAsset> assets_named(const std::vector<std::string>& names) {
  std::vector<ReleaseAsset> assets;
  for (const std::string& name : names) assets.push_back({name, "https://github.com/x/" + name, 1, std::nullopt});
  return assets;
}

struct PickCase {
  std::string label;
  std::vector<std::string> published;
  CorePlatform platform;
  std::optional<std::string> picked;
};

TEST(CoreRelease, PicksThePlainBuildForTheOsAndProcessor) {
  const std::vector<std::string> full = {"mihomo-linux-amd64-compatible-v1.19.30.gz",
                                         "mihomo-linux-amd64-go120-v1.19.30.gz",
                                         "mihomo-linux-amd64-v1-v1.19.30.gz",
                                         "mihomo-linux-amd64-v1.19.30.gz",
                                         "mihomo-linux-arm64-v1.19.30.gz",
                                         "mihomo-windows-amd64-v1.19.30.zip",
                                         "mihomo-windows-amd64-compatible-v1.19.30.zip",
                                         "mihomo-linux-amd64-v1.19.30.deb",
                                         "mihomo-darwin-amd64-v1.19.30.gz",
                                         "checksums.txt"};
  const PickCase cases[] = {
      {"linux amd64", full, {"linux", "amd64"}, "mihomo-linux-amd64-v1.19.30.gz"},
      {"linux arm64", full, {"linux", "arm64"}, "mihomo-linux-arm64-v1.19.30.gz"},
      {"windows amd64", full, {"windows", "amd64"}, "mihomo-windows-amd64-v1.19.30.zip"},
      {"compatible when no plain build",
       {"mihomo-linux-amd64-go120-v1.19.30.gz", "mihomo-linux-amd64-compatible-v1.19.30.gz"},
       {"linux", "amd64"},
       "mihomo-linux-amd64-compatible-v1.19.30.gz"},
      {"no build of another pattern", {"mihomo-linux-amd64-go120-v1.19.30.gz"}, {"linux", "amd64"}, std::nullopt},
      {"no archive of the right kind",
       {"mihomo-linux-amd64-v1.19.30.deb", "mihomo-linux-amd64-v1.19.30.zip"},
       {"linux", "amd64"},
       std::nullopt},
      {"another processor only", {"mihomo-linux-arm64-v1.19.30.gz"}, {"linux", "amd64"}, std::nullopt},
      {"a prefix of another processor's name", {"mihomo-linux-amd64v3-v1.19.30.gz"}, {"linux", "amd64"}, std::nullopt},
  };
  for (const PickCase& c : cases) {
    auto picked = pick_core_asset(assets_named(c.published), c.platform);
    if (c.picked) {
      ASSERT_TRUE(picked) << c.label << ": " << picked.error();
      EXPECT_EQ(picked->name, *c.picked) << c.label;
    } else {
      ASSERT_FALSE(picked) << c.label << ": picked " << picked->name;
      EXPECT_NE(picked.error().find(std::string(c.platform.os) + " " + std::string(c.platform.arch)), std::string::npos)
          << c.label;
    }
  }
}

// The name becomes part of what is shown and was once the staging file's name: only the release's
// own pattern is taken, read without a regular expression (a long name overflowed its stack).
TEST(CoreRelease, TakesOnlyNamesOfTheReleasesOwnPattern) {
  const CorePlatform linux{"linux", "amd64"};
  const CorePlatform windows{"windows", "amd64"};
  const std::string longest_version = "mihomo-linux-amd64-compatible-v999999.999999.999999.gz";
  const struct {
    std::string name;
    CorePlatform platform;
    std::optional<CoreBuild> build;
  } cases[] = {
      {"mihomo-linux-amd64-v1.19.30.gz", linux, CoreBuild::plain},
      {"mihomo-linux-amd64-compatible-v1.19.30.gz", linux, CoreBuild::compatible},
      {"mihomo-windows-amd64-v1.19.30.zip", windows, CoreBuild::plain},
      {"mihomo-windows-amd64-compatible-v0.0.1.zip", windows, CoreBuild::compatible},
      {longest_version, linux, CoreBuild::compatible},
      {"mihomo-linux-amd64-v1.19.30.zip", linux, std::nullopt},
      {"mihomo-windows-amd64-v1.19.30.gz", windows, std::nullopt},
      {"mihomo-linux-amd64-v1.19.30.gz", windows, std::nullopt},
      {"mihomo-linux-amd64-v1.19.30.gz.exe", linux, std::nullopt},
      {"mihomo-linux-amd64-v1.19.gz", linux, std::nullopt},
      {"mihomo-linux-amd64-v1.19.30.1.gz", linux, std::nullopt},
      {"mihomo-linux-amd64-1.19.30.gz", linux, std::nullopt},
      {"mihomo-linux-amd64-v1.19.30-rc1.gz", linux, std::nullopt},
      {"mihomo-linux-amd64-v1.19.1234567.gz", linux, std::nullopt},
      {"mihomo-linux-amd64-v-1.19.30.gz", linux, std::nullopt},
      {"mihomo-linux-amd64-compatible-compatible-v1.19.30.gz", linux, std::nullopt},
      {"mihomo-linux-amd64-v1-v1.19.30.gz", linux, std::nullopt},
      {"mihomo-linux-amd64-go120-v1.19.30.gz", linux, std::nullopt},
      {"mihomo-linux-amd64-/../v1.19.30.gz", linux, std::nullopt},
      {"mihomo-linux-amd64-v1.19.30/../../evil.gz", linux, std::nullopt},
      {"mihomo-windows-amd64-\\..\\v1.19.30.zip", windows, std::nullopt},
      {"../mihomo-linux-amd64-v1.19.30.gz", linux, std::nullopt},
      {"mihomo-linux-amd64-v1.19.30.gz" + std::string(1, '\0'), linux, std::nullopt},
      {"Mihomo-linux-amd64-v1.19.30.gz", linux, std::nullopt},
      {"mihomo-linux-amd64-" + std::string(200000, 'a') + ".gz", linux, std::nullopt},
      {"mihomo-linux-amd64-v1.19.30" + std::string(100, '0') + ".gz", linux, std::nullopt},
      {"", linux, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_core_asset_name(c.name, c.platform), c.build) << c.name.substr(0, 80);
  EXPECT_LE(longest_version.size(), kMaxCoreAssetNameLength);

  const auto hostile = assets_named({"mihomo-linux-amd64-" + std::string(200000, 'a') + ".gz",
                                     "mihomo-linux-amd64-/../v1.19.30.gz", "mihomo-linux-amd64-v1.19.30.gz"});
  const auto picked = pick_core_asset(hostile, linux);
  ASSERT_TRUE(picked) << picked.error();
  EXPECT_EQ(picked->name, "mihomo-linux-amd64-v1.19.30.gz");
}

TEST(CoreRelease, ReadsAssetsAndOnlyWellFormedSha256Digests) {
  const std::string hex(64, 'a');
  // The raw string is cut where a digest is spliced in. It lists seven entries: five with a name
  // and a URL, one without a URL and one that is not an object.
  const std::string listing = R"({"tag_name":"v1.19.30","assets":[
      {"name":"a.gz","browser_download_url":"https://h/a.gz","size":12,"digest":"sha256:)" +
                              hex + R"("},
      {"name":"b.gz","browser_download_url":"https://h/b.gz","size":3,"digest":"SHA256:)" +
                              std::string(64, 'B') + R"("},
      {"name":"c.gz","browser_download_url":"https://h/c.gz","digest":"md5:)" +
                              hex + R"("},
      {"name":"d.gz","browser_download_url":"https://h/d.gz","digest":"sha256:abc"},
      {"name":"e.gz","browser_download_url":"https://h/e.gz","digest":null},
      {"name":"no url"},
      "not an object"]})";
  auto assets = parse_release_listing(listing);
  ASSERT_TRUE(assets) << assets.error();
  // Seven entries give five assets. A bad digest or an absent size does not drop an asset; an
  // absent URL does.
  ASSERT_EQ(assets->size(), 5u);
  EXPECT_EQ((*assets)[0].sha256, hex);
  EXPECT_EQ((*assets)[0].size, 12u);
  // Both the "SHA256:" prefix and the 64 capital digits are accepted, and the digest comes back in
  // lower case, so it can be compared as plain text.
  EXPECT_EQ((*assets)[1].sha256, std::string(64, 'b'));
  // Entries 2 to 4 are c.gz, d.gz and e.gz: a 64-digit value under the wrong algorithm name, a
  // three-digit value and null. They stay listed but without a digest.
  for (std::size_t i = 2; i < 5; ++i) EXPECT_FALSE((*assets)[i].sha256) << (*assets)[i].name;

  // A reply without an asset array must be an error and not an empty list. The rows cover an empty
  // body, a wrong top-level type, assets as an object, a service's error message and cut-off JSON.
  for (const char* broken : {"", "[]", "{\"assets\":{}}", "{\"message\":\"API rate limit exceeded\"}", "{"})
    EXPECT_FALSE(parse_release_listing(broken)) << broken;
}

struct ChecksumCase {
  std::string label;
  std::string text;
  std::optional<std::string> stated;
};

TEST(CoreRelease, FindsTheChecksumStatedForTheFile) {
  const std::string a(64, 'a'), b(64, 'b');
  // A bare digest counts when it stands alone, but two bare digests give nothing, because no name
  // ties either to geosite.dat. Names are compared whole, so "geosite.dat.bak" does not match. A
  // digest needs exactly 64 hexadecimal digits: 63 digits or the letter g are turned down, and
  // capitals come back as lower case.
  const ChecksumCase cases[] = {
      {"sha256sum line", a + "  geosite.dat\n", a},
      {"binary mode star", a + " *geosite.dat\n", a},
      {"upper case digits", std::string(64, 'A') + "  geosite.dat", a},
      {"one bare digest", a + "\n", a},
      {"one line among others", b + "  other.dat\n" + a + "  geosite.dat\n", a},
      {"only another file", b + "  other.dat\n", std::nullopt},
      {"a name that merely contains it", a + "  geosite.dat.bak\n", std::nullopt},
      {"bare digests for several files", a + "\n" + b + "\n", std::nullopt},
      {"a short digest", std::string(63, 'a') + "  geosite.dat\n", std::nullopt},
      {"not hexadecimal", std::string(64, 'g') + "  geosite.dat\n", std::nullopt},
      {"an HTML error page", "<html><body>Not Found</body></html>", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const ChecksumCase& c : cases) EXPECT_EQ(checksum_for(c.text, "geosite.dat"), c.stated) << c.label;
}

TEST(CoreRelease, FindsAChecksumFileListedBesideTheAsset) {
  EXPECT_EQ(find_checksum_asset(assets_named({"x.gz", "x.gz.sha256"}), "x.gz")->name, "x.gz.sha256");
  EXPECT_EQ(find_checksum_asset(assets_named({"x.gz", "checksums.txt"}), "x.gz")->name, "checksums.txt");
  // A .sha256 file counts for the asset it is named after, so y.gz.sha256 says nothing about x.gz.
  EXPECT_FALSE(find_checksum_asset(assets_named({"x.gz", "y.gz.sha256"}), "x.gz"));
}

TEST(CoreRelease, ReadsTheVersionLine) {
  // Both the product name and a v-number are needed: "alpha-abc123" lacks the number and "Clash
  // v1.19.30" lacks the name. The whole line is returned without its line ending, after skipping
  // blank lines before it.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"Mihomo Meta v1.19.30 linux amd64 with go1.24.4 Mon Jun 1 00:00:00 UTC 2025\nUse tags: with_gvisor\n",
       "Mihomo Meta v1.19.30 linux amd64 with go1.24.4 Mon Jun 1 00:00:00 UTC 2025"},
      {"\r\nMihomo Meta v1.18.0 windows amd64\r\n", "Mihomo Meta v1.18.0 windows amd64"},
      {"Mihomo Meta alpha-abc123\n", std::nullopt},
      {"Clash v1.19.30\n", std::nullopt},
      {"/bin/sh: 1: Syntax error\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [output, line] : cases) EXPECT_EQ(core_version_line(output), line) << output;
}

TEST(CoreRelease, DownloadsGoThroughTheDetectedLocalProxy) {
  auto detected = [](ProxyProtocol protocol, std::string host, std::uint16_t port) {
    LocalVpnDetection detection;
    detection.detected = true;
    detection.protocol = protocol;
    detection.host = std::move(host);
    detection.port = port;
    return detection;
  };
  const LocalVpnDetection socks = detected(ProxyProtocol::socks5, "127.0.0.1", 7891);
  const LocalVpnDetection http = detected(ProxyProtocol::http, "127.0.0.5", 8080);
  const LocalVpnDetection ipv6 = detected(ProxyProtocol::http, "::1", 7890);
  LocalVpnDetection tun = detected(ProxyProtocol::socks5, "127.0.0.1", 7890);
  // The tunnel keeps a host and port that would give a proxy address, so the nullopt expected for
  // it comes from the kind alone.
  tun.kind = LocalVpnKind::tun_passthrough;
  // The socks5h scheme leaves host names for the proxy to resolve, so lookups do not go out beside
  // it. The IPv6 address needs brackets, since in "::1:7890" the port could not be told from the
  // address.
  const std::pair<LocalVpnDetection, std::optional<std::string>> cases[] = {
      {socks, "socks5h://127.0.0.1:7891"}, {http, "http://127.0.0.5:8080"},
      {ipv6, "http://[::1]:7890"},         {tun, std::nullopt},
      {LocalVpnDetection{}, std::nullopt},
  };
  for (const auto& [detection, proxy] : cases) EXPECT_EQ(download_proxy_for(detection), proxy) << detection.host;
}

}  // namespace
}  // namespace quillon
