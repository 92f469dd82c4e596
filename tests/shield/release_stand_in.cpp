#include "tests/shield/release_stand_in.h"

#include <minizip/zip.h>
#include <zlib.h>

#include <stdexcept>

#include "base/json.h"
#include "base/sha256.h"
#include "tests/support/temp_env.h"
#include "platform/outside_services_stand_in.h"

namespace quillon::tests {

// The version in this name also stands in publish's tag_name and in stand_in_core's default, so
// the three have to change together.
const std::string ReleaseStandIn::kCoreAssetName = "mihomo-linux-amd64-v1.19.30.gz";
const std::string ReleaseStandIn::kGeositeBody = "stand-in geosite list\n";
const std::string ReleaseStandIn::kCountryBody = "stand-in country database\n";

// The version lands inside a single-quoted shell string and must not contain a single quote. Any
// first argument other than -v ends with status 2.
std::string stand_in_core(const std::string& version) {
  return "#!/bin/sh\nif [ \"$1\" = -v ]; then echo 'Mihomo Meta " + version +
         " linux amd64 with go1.24.4'; echo 'Use tags: with_gvisor'; exit 0; fi\nexit 2\n";
}

std::string gzip_bytes(const std::string& content) {
  z_stream stream{};
  // Adding 16 to the window size of 15 asks zlib for a gzip header and trailer in place of its own
  // format.
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  // deflateBound gives the worst-case size, so a single deflate call with Z_FINISH can complete.
  std::string out(deflateBound(&stream, content.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  stream.avail_in = static_cast<uInt>(content.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  // Checked after deflateEnd, so that throwing does not leak the stream's memory.
  if (status != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

std::string zip_bytes(const std::vector<std::pair<std::string, std::string>>& entries) {
  // The archive is written to a real file, then read back before this folder goes away.
  TempDir dir;
  const auto file = (dir.path() / "archive.zip").string();
  zipFile zip = zipOpen64(file.c_str(), APPEND_STATUS_CREATE);
  if (!zip) throw std::runtime_error("zipOpen64");
  for (const auto& [name, content] : entries) {
    zip_fileinfo info{};
    zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION,
                          0);
    zipWriteInFileInZip(zip, content.data(), static_cast<unsigned>(content.size()));
    zipCloseFileInZip(zip);
  }
  // Writes the central directory; until then the file is not a complete archive.
  zipClose(zip, nullptr);
  return read_file(file);
}

// Asset addresses contain the server's base address, so the server must exist before any route
// does; an empty handler stands in until publish installs the real one.
ReleaseStandIn::ReleaseStandIn() : server_([](const StubRequest&) { return StubResponse{}; }) {
  publish({{kCoreAssetName, gzip_bytes(stand_in_core())},
           {"mihomo-linux-amd64-compatible-v1.19.30.gz", gzip_bytes("not the plain build")}});
  for (const auto& [name, body] :
       {std::pair{std::string("geosite.dat"), kGeositeBody}, std::pair{std::string("country.mmdb"), kCountryBody}}) {
    routes_[geodata_path(name)] = StubResponse{200, body, "application/octet-stream"};
    // The layout of sha256sum output: the hex digest, two spaces, the file name.
    routes_[geodata_path(name + ".sha256sum")] = StubResponse{200, sha256_hex(body) + "  " + name + "\n", "text/plain"};
  }
  install_routes();
}

OutsideServices ReleaseStandIn::outside() const { return outside_services_at(base()); }

void ReleaseStandIn::publish(const std::vector<PublishedAsset>& assets) {
  Json listing = {{"tag_name", "v1.19.30"}, {"assets", Json::array()}};
  for (const PublishedAsset& asset : assets) {
    Json entry = {
        {"name", asset.name}, {"browser_download_url", base() + asset_path(asset.name)}, {"size", asset.body.size()}};
    entry["digest"] = asset.with_digest ? Json("sha256:" + sha256_hex(asset.body)) : Json(nullptr);
    listing["assets"].push_back(entry);
    routes_[asset_path(asset.name)] = StubResponse{200, asset.body, "application/octet-stream"};
  }
  // Only the listing is replaced: files from an earlier publish keep being served.
  routes_["/core/releases/latest"] = StubResponse{200, listing.dump()};
  install_routes();
}

void ReleaseStandIn::answer(const std::string& path, StubResponse response) {
  routes_[path] = std::move(response);
  install_routes();
}

void ReleaseStandIn::install_routes() {
  // The handler owns its copy of the map, so later edits to routes_ stay unseen until this runs
  // again.
  server_.set_handler([routes = routes_](const StubRequest& request) {
    const auto found = routes.find(request.path);
    return found == routes.end() ? StubResponse{404, "not found", "text/plain"} : found->second;
  });
}

}  // namespace quillon::tests
