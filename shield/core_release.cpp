/*
 * Works purely on text and parsed JSON: from a release listing to the one archive that fits the
 * platform, and to the SHA-256 stated for it. The assets parse_release_listing returns are what
 * pick_core_asset and find_checksum_asset search; checksum_for then reads the text of a checksum
 * file the caller has obtained. core_version_line stands apart and reads the program's own output.
 * The asset name is matched piece by piece from the front, and a digest leaves here as 64
 * lowercase hex characters.
 */
#include "shield/core_release.h"

#include <regex>

#include "base/json.h"
#include "base/text.h"
#include "platform/os.h"

namespace quillon {

// The processor this program was built for is the one the core must run on.
#if defined(__aarch64__) || defined(_M_ARM64)
constexpr std::string_view kBuildArch = "arm64";
#else
constexpr std::string_view kBuildArch = "amd64";
#endif

// Each pair differs only in letter case, which still makes two different files on a case-sensitive
// file system.
const std::vector<GeodataFile> kNeededGeodataFiles = {{"geosite.dat", "GeoSite.dat"}, {"country.mmdb", "Country.mmdb"}};

namespace {

// Uppercase digits fail here, so callers lowercase the text first.
bool is_sha256_hex(std::string_view text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// A missing, non-string or malformed digest gives none, the same as an asset that states no
// digest; the listing itself stays usable.
std::optional<std::string> digest_of(const Json& asset) {
  const auto digest = asset.find("digest");
  if (digest == asset.end() || !digest->is_string()) return std::nullopt;
  const std::string text = ascii_lower(digest->get<std::string>());
  if (!text.starts_with("sha256:") || !is_sha256_hex(std::string_view(text).substr(7))) return std::nullopt;
  return text.substr(7);
}

std::string archive_suffix(const CorePlatform& platform) { return platform.os == "windows" ? ".zip" : ".gz"; }

// Takes `word` from the front of `text`.
bool take(std::string_view& text, std::string_view word) {
  // On a mismatch `text` stays untouched, so an optional word such as "compatible-" can be tried
  // and parsing goes on from the same place.
  if (!text.starts_with(word)) return false;
  text.remove_prefix(word.size());
  return true;
}

// Takes 1 to 6 digits from the front of `text`.
bool take_number(std::string_view& text) {
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  // A seventh digit refuses the whole number; stopping after six would leave a digit for the next
  // step to trip over.
  if (digits == 0 || digits > 6) return false;
  text.remove_prefix(digits);
  return true;
}

}  // namespace

CorePlatform this_core_platform() { return {platform::os_name(), kBuildArch}; }

Result<std::vector<ReleaseAsset>> parse_release_listing(std::string_view json_text) {
  const Json listing = parse_json_or_discarded(json_text);
  if (listing.is_discarded() || !listing.is_object()) return fail("发布列表不是有效的 JSON");
  const auto assets = listing.find("assets");
  if (assets == listing.end() || !assets->is_array()) return fail("发布列表中没有文件清单");
  std::vector<ReleaseAsset> found;
  for (const Json& asset : *assets) {
    // An unusable entry is skipped, so one odd asset does not cost the whole listing; an empty
    // array gives an empty list, not a failure.
    if (!asset.is_object()) continue;
    const auto name = asset.find("name");
    const auto url = asset.find("browser_download_url");
    if (name == asset.end() || url == asset.end() || !name->is_string() || !url->is_string()) continue;
    ReleaseAsset entry{name->get<std::string>(), url->get<std::string>(), 0, digest_of(asset)};
    // A size that is absent, negative or fractional leaves 0, so 0 means "not stated".
    if (const auto size = asset.find("size"); size != asset.end() && size->is_number_unsigned())
      entry.size = size->get<std::uint64_t>();
    found.push_back(std::move(entry));
  }
  return found;
}

std::optional<CoreBuild> read_core_asset_name(std::string_view name, const CorePlatform& platform) {
  if (name.size() > kMaxCoreAssetNameLength) return std::nullopt;
  std::string_view rest = name;
  // For linux and amd64, "mihomo-linux-amd64-v1.2.3.gz" is eaten down to ".gz" and accepted.
  // "mihomo-linux-amd64-v3-v1.2.3.gz" fails, because "v3" is followed by "-" where a "." must
  // come.
  if (!take(rest, "mihomo-") || !take(rest, platform.os) || !take(rest, "-") || !take(rest, platform.arch) ||
      !take(rest, "-"))
    return std::nullopt;
  const CoreBuild build = take(rest, "compatible-") ? CoreBuild::compatible : CoreBuild::plain;
  if (!take(rest, "v") || !take_number(rest) || !take(rest, ".") || !take_number(rest) || !take(rest, ".") ||
      !take_number(rest) || rest != archive_suffix(platform))
    return std::nullopt;
  return build;
}

Result<ReleaseAsset> pick_core_asset(const std::vector<ReleaseAsset>& assets, const CorePlatform& platform) {
  // The build is the outer loop, so a plain archive wins even when a compatible one is listed
  // before it; within one build the first listed wins.
  for (const CoreBuild preferred : {CoreBuild::plain, CoreBuild::compatible})
    for (const ReleaseAsset& asset : assets)
      if (read_core_asset_name(asset.name, platform) == preferred) return asset;
  return fail("最新发布中没有适合本机（" + std::string(platform.os) + " " + std::string(platform.arch) +
              "）的 mihomo 内核文件");
}

std::optional<ReleaseAsset> find_checksum_asset(const std::vector<ReleaseAsset>& assets, std::string_view name) {
  const std::string names[] = {std::string(name) + ".sha256", std::string(name) + ".sha256sum", "checksums.txt"};
  for (const std::string& wanted : names)
    for (const ReleaseAsset& asset : assets)
      if (asset.name == wanted) return asset;
  return std::nullopt;
}

std::optional<std::string> checksum_for(std::string_view checksum_text, std::string_view name) {
  const std::vector<std::string> lines = split(checksum_text, "\n");
  std::size_t nonblank = 0;
  // Counted ahead because a bare digest may stand for `name` only when it is the file's sole
  // non-blank line; among other lines it could belong to another file.
  for (const std::string& line : lines) nonblank += is_blank(line) ? 0 : 1;
  for (const std::string& raw : lines) {
    const std::string line = trim(raw);
    // Without a space or tab find_first_of gives npos, and substr then takes the whole line, which
    // is the bare digest case.
    const std::string hex = ascii_lower(line.substr(0, line.find_first_of(" \t")));
    if (!is_sha256_hex(hex)) continue;
    std::string_view rest = trim_ascii(std::string_view(line).substr(hex.size()));
    if (rest.starts_with('*')) rest.remove_prefix(1);
    if (rest == name || (rest.empty() && nonblank == 1)) return hex;
  }
  return std::nullopt;
}

std::optional<std::string> core_version_line(std::string_view output) {
  // "Mihomo Meta v1.19.2" matches; "Mihomo v1" does not, as a dot and a second number are
  // required.
  static const std::regex version_line(R"(^Mihomo\b.*\sv\d+\.\d+.*$)");
  for (std::string line : split(output, "\n")) {
    line = trim(line);
    if (std::regex_match(line, version_line)) return line;
  }
  return std::nullopt;
}

}  // namespace quillon
