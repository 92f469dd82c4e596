/*
 * Builds the status afresh on each call by looking for files and running the program that was
 * found. Geodata is looked up first and does not depend on the program, so it is reported even
 * when no program exists. A failure does not end in an error result: its text goes to `problem`
 * and `installed` stays false.
 */
#include "shield/core_status.h"

#include <chrono>

#include "base/text.h"
#include "shield/core_install.h"
#include "shield/core_release.h"

namespace quillon {
namespace fs = std::filesystem;

namespace {

constexpr std::chrono::seconds kVersionLimit{5};

bool geodata_present(const MihomoPlaces& places, std::string_view name) {
  std::error_code ec;
  // The error_code overload keeps a file system error from throwing; such a file counts as absent.
  if (fs::is_regular_file(places.runtime_dir() / name, ec)) return true;
  for (const fs::path& dir : geodata_source_dirs(places))
    if (fs::is_regular_file(dir / name, ec)) return true;
  return false;
}

}  // namespace

ProxyCoreStatus read_proxy_core_status(const MihomoPlaces& places) {
  ProxyCoreStatus status;
  for (const GeodataFile& file : kNeededGeodataFiles)
    status.geodata.push_back({std::string(file.installed_name), geodata_present(places, file.installed_name)});
  const auto search = search_mihomo_program(places);
  if (!search.program) {
    if (!search.passed_over.empty()) status.problem = join(search.passed_over, "");
    return status;
  }
  const fs::path& program = *search.program;
  // Set before the probe, so a program that fails it is still reported with its path.
  status.path = program.string();
  auto secret = make_controller_secret();
  const fs::path output = places.app_data_dir / ("core-version-" + (secret ? *secret : std::string("probe")) + ".txt");
  auto version = probe_core_version(program, output, kVersionLimit);
  if (version) {
    status.installed = true;
    status.version = *version;
  } else {
    status.problem = version.error();
  }
  return status;
}

}  // namespace quillon
