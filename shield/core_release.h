#pragma once
// The proxy core's published files: its release listing, the one program file that fits this
// platform, the checksum the publisher states for a file, and the version line the program prints.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace quillon {

struct ReleaseAsset {
  std::string name;
  std::string url;
  std::uint64_t size = 0;
  // Lowercase hexadecimal, from the listing's "sha256:<hex>" digest; none when not stated.
  std::optional<std::string> sha256;
};

// The release names of an operating system and a processor ("linux", "amd64").
struct CorePlatform {
  std::string_view os;
  std::string_view arch;
};
CorePlatform this_core_platform();

// The geodata files the rendered configurations need: as published, and as the core reads them.
struct GeodataFile {
  std::string_view published_name;
  std::string_view installed_name;
};
extern const std::vector<GeodataFile> kNeededGeodataFiles;

// The assets of a release listing (a JSON object with an "assets" array).
Result<std::vector<ReleaseAsset>> parse_release_listing(std::string_view json_text);

// The longest asset name the program's archive may have.
inline constexpr std::size_t kMaxCoreAssetNameLength = 96;

enum class CoreBuild { plain, compatible };

// The build an asset name is the program's archive of, for the platform: exactly
// "mihomo-OS-ARCH-vX.Y.Z.gz" (".zip" on Windows) or "mihomo-OS-ARCH-compatible-vX.Y.Z.gz", each
// version number 1 to 6 digits, at most kMaxCoreAssetNameLength characters; none for any other name.
std::optional<CoreBuild> read_core_asset_name(std::string_view name, const CorePlatform& platform);

// The program's archive for the platform; the "-compatible" build only when the plain one is missing.
Result<ReleaseAsset> pick_core_asset(const std::vector<ReleaseAsset>& assets, const CorePlatform& platform);

// A checksum file listed beside the asset ("NAME.sha256", "NAME.sha256sum", "checksums.txt").
std::optional<ReleaseAsset> find_checksum_asset(const std::vector<ReleaseAsset>& assets, std::string_view name);

// The SHA-256 a checksum file states for `name`: lines of "<hex>  NAME" (or "*NAME"); a file of
// one bare digest names no file and counts for `name`.
std::optional<std::string> checksum_for(std::string_view checksum_text, std::string_view name);

// The program's version line from what `mihomo -v` printed: the first line that starts with
// "Mihomo" and names a version "vN…"; none when there is no such line.
std::optional<std::string> core_version_line(std::string_view output);

}  // namespace quillon
