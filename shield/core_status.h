#pragma once
// What of the proxy core is installed: its program file and the version it reports, the geodata
// files the configurations need, and where a download stands. Read on demand (it runs the
// program), never at start-up. Blocking.

#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "core/core_download_progress.h"
#include "shield/mihomo_process.h"

namespace quillon {

struct GeodataPresence {
  std::string name;
  bool present = false;
  bool operator==(const GeodataPresence&) const = default;
};

constexpr auto json_fields(std::type_identity<GeodataPresence>) {
  return std::tuple{field("name", &GeodataPresence::name), field("present", &GeodataPresence::present)};
}

struct ProxyCoreStatus {
  bool installed = false;
  std::optional<std::string> path;
  // The version line `mihomo -v` printed; none when the program is missing or printed none.
  std::optional<std::string> version;
  // Why a program that is there cannot be used, or why the files found were passed over.
  std::optional<std::string> problem;
  std::vector<GeodataPresence> geodata;
  CoreDownloadProgress download;
  bool operator==(const ProxyCoreStatus&) const = default;
};

constexpr auto json_fields(std::type_identity<ProxyCoreStatus>) {
  return std::tuple{field("installed", &ProxyCoreStatus::installed), field("path", &ProxyCoreStatus::path),
                    field("version", &ProxyCoreStatus::version),     field("problem", &ProxyCoreStatus::problem),
                    field("geodata", &ProxyCoreStatus::geodata),     field("download", &ProxyCoreStatus::download)};
}

// The installed state; `download` is left as it comes (the caller fills it from the runtime state).
ProxyCoreStatus read_proxy_core_status(const MihomoPlaces& places);

}  // namespace quillon
