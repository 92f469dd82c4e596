// The names of the proxy core's release assets (shield/core_release.h). Any name: one taken is of
// the release's own pattern, short, and no path; any listing: the asset picked has such a name.
#include <string>

#include "fuzz/fuzz_expect.h"
#include "shield/core_release.h"

namespace {

using quillon::CoreBuild;
using quillon::CorePlatform;

void check_name(std::string_view name, const CorePlatform& platform) {
  const auto build = quillon::read_core_asset_name(name, platform);
  if (!build) return;
  const std::string prefix = "mihomo-" + std::string(platform.os) + "-" + std::string(platform.arch) + "-";
  FUZZ_EXPECT(name.size() <= quillon::kMaxCoreAssetNameLength);
  FUZZ_EXPECT(name.starts_with(prefix));
  FUZZ_EXPECT(name.ends_with(platform.os == "windows" ? ".zip" : ".gz"));
  FUZZ_EXPECT(name.find_first_of("/\\:") == std::string_view::npos);
  FUZZ_EXPECT(name.find("..") == std::string_view::npos);
  FUZZ_EXPECT(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-.") == std::string_view::npos);
  FUZZ_EXPECT((*build == CoreBuild::compatible) == name.substr(prefix.size()).starts_with("compatible-"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = quillon::fuzz::text_of(data, size);
  const CorePlatform platforms[] = {{"linux", "amd64"}, {"windows", "amd64"}, {"linux", "arm64"}};
  for (const CorePlatform& platform : platforms) check_name(text, platform);
  const auto assets = quillon::parse_release_listing(text);
  if (!assets) return 0;
  for (const CorePlatform& platform : platforms) {
    const auto picked = quillon::pick_core_asset(*assets, platform);
    if (picked) FUZZ_EXPECT(quillon::read_core_asset_name(picked->name, platform).has_value());
  }
  return 0;
}
