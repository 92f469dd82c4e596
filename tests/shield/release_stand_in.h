#pragma once
// A loopback stand-in for the proxy core's publisher: its release listing, the program archives
// (a stand-in core packed as .gz and .zip) and the geodata files with their .sha256sum files.
// Each route can be replaced to show one fault.

#include <map>
#include <string>
#include <vector>

#include "base/outside_services.h"
#include "tests/support/testhost/loopback_http_server.h"

namespace quillon::tests {

// A program that prints a version line for -v (a shell script: the core is never started here).
std::string stand_in_core(const std::string& version = "v1.19.30");

std::string gzip_bytes(const std::string& content);
// A zip archive of the named entries.
std::string zip_bytes(const std::vector<std::pair<std::string, std::string>>& entries);

struct PublishedAsset {
  std::string name;
  std::string body;
  // The listing's digest: "sha256:<hex of body>" when true, none when false.
  bool with_digest = true;
};

class ReleaseStandIn {
 public:
  // Publishes the stand-in core for linux amd64 (and a -compatible build that is not it), and the
  // two geodata files.
  ReleaseStandIn();

  const LoopbackHttpServer& server() const { return server_; }
  std::string base() const { return server_.base_url(); }
  OutsideServices outside() const;

  // The path of a published file ("/files/NAME" for assets, "/geodata/NAME" for geodata).
  static std::string asset_path(const std::string& name) { return "/files/" + name; }
  static std::string geodata_path(const std::string& name) { return "/geodata/" + name; }

  // Replaces the listing with these assets (each served at asset_path(name)).
  void publish(const std::vector<PublishedAsset>& assets);
  // Replaces or adds the answer of one path.
  void answer(const std::string& path, StubResponse response);

  static const std::string kCoreAssetName;
  static const std::string kGeositeBody;
  static const std::string kCountryBody;

 private:
  void install_routes();
  std::map<std::string, StubResponse> routes_;
  LoopbackHttpServer server_;
};

}  // namespace quillon::tests
