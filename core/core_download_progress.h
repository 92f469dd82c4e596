#pragma once
// Where a download of the proxy core stands, as the page polls it.

#include <cstdint>
#include <string>

#include "base/json.h"

namespace quillon {

struct CoreDownloadProgress {
  // idle, listing, downloading, verifying, unpacking, checking, installing, done, failed, cancelled
  std::string phase = "idle";
  bool running = false;
  // The published file being fetched.
  std::string file;
  std::uint64_t received_bytes = 0;
  // 0 while the length is not known.
  std::uint64_t expected_bytes = 0;
  // Why the last download ended without installing anything; empty otherwise.
  std::string error;
  bool operator==(const CoreDownloadProgress&) const = default;
};

constexpr auto json_fields(std::type_identity<CoreDownloadProgress>) {
  return std::tuple{field("phase", &CoreDownloadProgress::phase),
                    field("running", &CoreDownloadProgress::running),
                    field("file", &CoreDownloadProgress::file),
                    field("received_bytes", &CoreDownloadProgress::received_bytes),
                    field("expected_bytes", &CoreDownloadProgress::expected_bytes),
                    field("error", &CoreDownloadProgress::error)};
}

}  // namespace quillon
