#include "shield/core_install.h"

#include <algorithm>
#include <fstream>
#include <thread>

#include "base/sha256.h"
#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/http_client.h"
#include "platform/paths.h"
#include "shield/core_release.h"
#include "shield/core_unpack.h"

namespace quillon {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int kMaxRedirects = 5;
constexpr std::uint64_t kMaxSmallFileBytes = std::uint64_t{4} * 1024 * 1024;  // listings and checksum files
constexpr auto kVersionPollPause = 50ms;

// Twenty tries 50 ms apart hold the caller up for about a second at worst. A folder that still
// cannot be removed is cleared by the next run, which empties the staging place before it starts.
constexpr int kStagingRemovalAttempts = 20;
constexpr auto kStagingRemovalPause = 50ms;

// Removes the staging folder however the install ends. On Windows a program that has just ended
// can hold its output file open for a moment longer, so a refused removal is tried again.
struct StagingFolder {
  fs::path path;
  ~StagingFolder() {
    for (int attempt = 0; attempt < kStagingRemovalAttempts; ++attempt) {
      // The error_code form reports a refusal instead of throwing; an exception leaving a
      // destructor would end the program. A folder that is already gone counts as removed.
      std::error_code refused;
      fs::remove_all(path, refused);
      if (!refused) return;
      std::this_thread::sleep_for(kStagingRemovalPause);
    }
  }
};

class Installer {
 public:
  explicit Installer(const CoreInstallRequest& request) : request_(request) {}

  Result<CoreInstallOutcome> run();

 private:
  Status check_address(const std::string& url) const;
  Status fetch(std::string url, const fs::path& destination, const std::string& label, std::uint64_t max_bytes);
  Result<std::string> fetch_text(const std::string& url, const std::string& label);
  Result<std::string> stated_checksum(const std::vector<ReleaseAsset>& assets, const ReleaseAsset& asset);
  Status verify(const fs::path& file, const std::string& label, const std::string& expected);
  Result<fs::path> stage_core(const std::vector<ReleaseAsset>& assets);
  Result<std::string> check_version(const fs::path& program);
  Status stage_geodata(const GeodataFile& file);
  Status move_into_place(const fs::path& program);
  void set_phase(std::string phase, std::string file = {});
  bool cancelled() const { return request_.cancelled.stop_requested(); }

  // Held by reference, so the request must outlive the installer, as it does in
  // install_proxy_core.
  const CoreInstallRequest& request_;
  CoreDownloadProgress progress_;
  fs::path bin_;
  fs::path staging_;
};

std::string stated_checksum_missing(const std::string& label) {
  return "发布方没有给出「" + label + "」的 SHA-256 校验值，已拒绝安装。";
}

std::string download_failed(const std::string& label, const std::string& why) {
  return "下载「" + label + "」失败：" + why + "。请确认本机 VPN 正常后重试。";
}

// Hashes the file in pieces of 64 KiB, so memory use does not grow with the size of the download.
Result<std::string> file_sha256(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail("无法读取下载的文件");
  Sha256 hash;
  std::string buffer(std::size_t{64} * 1024, '\0');
  // The last read usually falls short and fails, yet its bytes still count. A file of 100 KiB
  // gives one full read of 64 KiB, then a failed one whose gcount is 36 KiB, then one with
  // nothing, which ends the loop.
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0)
    hash.update(std::string_view(buffer.data(), static_cast<std::size_t>(in.gcount())));
  return hash.hex_digest();
}

// Replaces a file already at `to`. Staging lies inside bin/, so the rename normally stays within
// one file system and copies no content.
Status rename_into(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) return fail("无法将下载的文件放入 " + to.parent_path().string() + "：" + ec.message());
  return {};
}

}  // namespace

// The byte counts describe a single transfer and restart with each phase. The file name stays when
// none is given, so "verifying" still names the file that was just downloaded.
void Installer::set_phase(std::string phase, std::string file) {
  progress_.phase = std::move(phase);
  if (!file.empty()) progress_.file = std::move(file);
  progress_.received_bytes = 0;
  progress_.expected_bytes = 0;
  if (request_.report) request_.report(progress_);
}

Status Installer::check_address(const std::string& url) const {
  auto place = platform::url_place(url);
  if (!place) return fail("下载地址无效，已拒绝。");
  const auto& hosts = request_.outside->download_hosts;
  const auto& schemes = request_.outside->download_schemes;
  const bool known_host = std::find(hosts.begin(), hosts.end(), place->host) != hosts.end();
  const bool known_scheme = std::find(schemes.begin(), schemes.end(), place->scheme) != schemes.end();
  if (!known_scheme || !known_host)
    return fail("下载地址指向了不受信任的位置（" + place->scheme + "://" + place->host + "），已拒绝。");
  return {};
}

// Downloads one file, following redirects itself. `url` is taken by value because each redirect
// overwrites it.
Status Installer::fetch(std::string url, const fs::path& destination, const std::string& label,
                        std::uint64_t max_bytes) {
  const platform::HttpClient client{"quillon/" QUILLON_VERSION, request_.limits.per_file, request_.proxy};
  platform::HttpDownloadOptions options{destination, request_.limits.stall, max_bytes, nullptr, request_.cancelled};
  options.progress = [this](std::uint64_t received, std::uint64_t expected) {
    progress_.received_bytes = received;
    progress_.expected_bytes = expected;
    if (request_.report) request_.report(progress_);
  };
  // Hop 0 is the address given and hops 1 to 5 are redirects, so at most six requests are made.
  // The check stands inside the loop because a redirect may lead to another host than the one
  // checked before.
  for (int hop = 0; hop <= kMaxRedirects; ++hop) {
    if (auto allowed = check_address(url); !allowed) return allowed;
    auto response = platform::http_download(client, url, options);
    // Asked before the response is looked at, so that a transfer cut short by a cancel is told as
    // a cancel and not as a network failure.
    if (cancelled()) return fail(std::string(kCoreInstallCancelled));
    if (!response) return fail(download_failed(label, response.error()));
    if (response->status >= 200 && response->status < 300) return {};
    // Only a 3xx answer that names a location goes round again; a 3xx without one fails here like
    // a 4xx or 5xx.
    if (response->status < 300 || response->status >= 400 || !response->location)
      return fail(download_failed(label, "服务器返回 HTTP " + std::to_string(response->status)));
    url = *response->location;
  }
  return fail(download_failed(label, "重定向次数过多"));
}

// One file name serves each text in turn: the content is in memory before the next fetch uses the
// name again.
Result<std::string> Installer::fetch_text(const std::string& url, const std::string& label) {
  const fs::path file = staging_ / "text.download";
  if (auto fetched = fetch(url, file, label, kMaxSmallFileBytes); !fetched) return fail(fetched.error());
  return read_whole_file(file);
}

// The digest in the listing is preferred, as it needs no further request. Otherwise a checksum
// file from the same release is fetched and searched for the asset's name. When neither states a
// value the install is refused; it never goes on unchecked.
Result<std::string> Installer::stated_checksum(const std::vector<ReleaseAsset>& assets, const ReleaseAsset& asset) {
  if (asset.sha256) return *asset.sha256;
  const auto listed = find_checksum_asset(assets, asset.name);
  if (!listed) return fail(stated_checksum_missing(asset.name));
  auto text = fetch_text(listed->url, listed->name);
  if (!text) return fail(text.error());
  auto stated = checksum_for(*text, asset.name);
  if (!stated) return fail(stated_checksum_missing(asset.name));
  return *stated;
}

// Compares plain text, so `expected` must be lowercase hexadecimal; digest_of and checksum_for
// both lower it before returning it.
Status Installer::verify(const fs::path& file, const std::string& label, const std::string& expected) {
  set_phase("verifying");
  auto actual = file_sha256(file);
  if (!actual) return fail(actual.error());
  if (*actual != expected)
    return fail("「" + label + "」的 SHA-256 校验值与发布方给出的不符，文件可能已损坏或被篡改，已拒绝安装。");
  return {};
}

Result<fs::path> Installer::stage_core(const std::vector<ReleaseAsset>& assets) {
  auto asset = pick_core_asset(assets, this_core_platform());
  if (!asset) return fail(asset.error() + "，无法自动下载。");
  auto expected = stated_checksum(assets, *asset);
  if (!expected) return fail(expected.error());
  // A fixed name: the listing's name never becomes part of a path.
  const bool zip = asset->name.ends_with(".zip");
  const fs::path archive = staging_ / (zip ? "core.zip" : "core.gz");
  set_phase("downloading", asset->name);
  if (auto fetched = fetch(asset->url, archive, asset->name, request_.limits.max_file_bytes); !fetched)
    return fail(fetched.error());
  if (auto verified = verify(archive, asset->name, *expected); !verified) return fail(verified.error());
  set_phase("unpacking");
  const fs::path program = staging_ / platform::program_file_name("mihomo");
  const Status unpacked =
      zip ? unzip_program(archive, platform::program_suffix(), program) : gunzip_file(archive, program);
  if (!unpacked) return fail(unpacked.error());
  std::error_code ec;
  fs::permissions(program,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                      fs::perms::others_exec,
                  ec);
  if (cancelled()) return fail(std::string(kCoreInstallCancelled));
  return program;
}

// Runs the program while it is still in staging, so a build that cannot run on this machine never
// replaces the installed one.
Result<std::string> Installer::check_version(const fs::path& program) {
  set_phase("checking");
  return probe_core_version(program, staging_ / "version.txt", request_.limits.version_check, request_.cancelled);
}

// The published name is used for the address and for the lookup in the checksum file, the
// installed name for the staged file: "geosite.dat" is downloaded and checked under that name but
// staged as "GeoSite.dat".
Status Installer::stage_geodata(const GeodataFile& file) {
  const std::string name(file.published_name);
  const std::string url = request_.outside->geodata_base_url + "/" + name;
  set_phase("downloading", name);
  auto checksum_text = fetch_text(url + ".sha256sum", name + ".sha256sum");
  if (!checksum_text) return fail(checksum_text.error());
  auto expected = checksum_for(*checksum_text, name);
  if (!expected) return fail(stated_checksum_missing(name));
  const fs::path staged = staging_ / file.installed_name;
  // Set again because fetching the checksum file left its own byte counts in the progress.
  set_phase("downloading", name);
  if (auto fetched = fetch(url, staged, name, request_.limits.max_file_bytes); !fetched) return fetched;
  return verify(staged, name, *expected);
}

// The last point at which a cancel is honoured; once the renames begin they are not interrupted.
Status Installer::move_into_place(const fs::path& program) {
  set_phase("installing");
  if (cancelled()) return fail(std::string(kCoreInstallCancelled));
  // run() asked this at the start, but the shield may have been started during the downloads.
  if (request_.core_running && request_.core_running()) return fail(std::string(kCoreInUse));
  // The program goes last, so a new core appears only after the geodata files it needs.
  for (const GeodataFile& file : kNeededGeodataFiles)
    if (auto moved = rename_into(staging_ / file.installed_name, bin_ / file.installed_name); !moved) return moved;
  return rename_into(program, bin_ / program.filename());
}

Result<CoreInstallOutcome> Installer::run() {
  if (request_.core_running && request_.core_running()) return fail(std::string(kCoreInUse));
  bin_ = request_.places.app_data_dir / "bin";
  staging_ = bin_ / kStagingFolderName;
  std::error_code ec;
  fs::remove_all(staging_, ec);  // left by a program that was killed mid-download
  if (auto made = create_private_dir(staging_); !made) return fail("无法创建下载目录：" + made.error());
  // Lives until run() returns and so clears staging on every way out below. After a success the
  // files to keep have already been renamed out of it.
  const StagingFolder cleanup{staging_};

  set_phase("listing", "release");
  auto listing = fetch_text(request_.outside->core_release_listing_url, "发布列表");
  if (!listing) return fail(listing.error());
  auto assets = parse_release_listing(*listing);
  if (!assets) return fail(assets.error() + "，无法自动下载。");
  auto program = stage_core(*assets);
  if (!program) return fail(program.error());
  auto version = check_version(*program);
  if (!version) return fail(version.error());
  // Names the program's final path, where the new file stands only after move_into_place; the
  // outcome is returned only then.
  CoreInstallOutcome outcome{bin_ / program->filename(), *version, {}};
  for (const GeodataFile& file : kNeededGeodataFiles) {
    if (auto staged = stage_geodata(file); !staged) return fail(staged.error());
    outcome.geodata_files.emplace_back(file.installed_name);
  }
  if (auto moved = move_into_place(*program); !moved) return fail(moved.error());
  return outcome;
}

// Judges the program by what it printed, not by how it exited.
Result<std::string> probe_core_version(const fs::path& program, const fs::path& output, std::chrono::milliseconds limit,
                                       const std::stop_token& cancelled) {
  auto child = platform::launch_hidden({program, {"-v"}, output});
  if (!child) return fail("mihomo 内核无法在本机运行：" + child.error());
  // The steady clock keeps a change of the system time from shortening or stretching the limit.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // The exit is looked at before the cancel and the deadline, so a program that finished in time
    // counts even if the limit has passed meanwhile. A failed query is handled like a timeout: the
    // child is ended and waited for.
    auto exited = (*child)->try_wait();
    if (exited && *exited) break;
    if (cancelled.stop_requested() || std::chrono::steady_clock::now() >= deadline || !exited) {
      (*child)->terminate_and_wait();
      if (cancelled.stop_requested()) return fail(std::string(kCoreInstallCancelled));
      return fail(std::string(kCoreVersionMissing));
    }
    std::this_thread::sleep_for(kVersionPollPause);
  }
  auto printed = read_whole_file(output);
  std::error_code ignored;
  fs::remove(output, ignored);
  // Output that cannot be read counts as empty text, which holds no version line and so gives the
  // same error as a silent program.
  auto version = core_version_line(printed ? *printed : std::string());
  if (!version) return fail(std::string(kCoreVersionMissing));
  return *version;
}

Result<CoreInstallOutcome> install_proxy_core(const CoreInstallRequest& request) {
  Installer installer(request);
  return installer.run();
}

std::optional<std::string> download_proxy_for(const LocalVpnDetection& detection) {
  if (!detection.detected || detection.kind != LocalVpnKind::local_proxy) return std::nullopt;
  const std::string scheme = detection.protocol == ProxyProtocol::http ? "http://" : "socks5h://";
  const bool ipv6 = detection.host.find(':') != std::string::npos;
  return scheme + (ipv6 ? "[" + detection.host + "]" : detection.host) + ":" + std::to_string(detection.port);
}

}  // namespace quillon
