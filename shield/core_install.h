#pragma once
// Fetches the proxy core for this platform from its publisher's latest release, and the geodata
// files the configurations need, and installs them into the app data folder's bin/. Every file is
// checked against the SHA-256 its publisher states; the program must run and print its version.
// Everything is staged in a folder inside bin/ and renamed into place only when all of it passed,
// so a failure or a cancel leaves the earlier files as they were and nothing else behind.
// Blocking; belongs on a worker for blocking work.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/core_download_progress.h"
#include "localvpn/local_vpn_detection.h"
#include "base/outside_services.h"
#include "shield/mihomo_process.h"

namespace quillon {

inline constexpr std::string_view kCoreInstallCancelled = "已取消下载 mihomo 内核，原有文件保持不变。";
inline constexpr std::string_view kCoreInUse = "护盾运行中，无法替换正在使用的 mihomo 内核。请先停止护盾再下载。";
inline constexpr std::string_view kCoreVersionMissing =
    "mihomo 内核无法在本机运行（未在限定时间内输出版本信息），已拒绝使用。";
inline constexpr std::string_view kStagingFolderName = ".download";

struct CoreDownloadLimits {
  // A connection that carries no byte for this long is cut.
  std::chrono::seconds stall{30};
  // Each file's whole transfer, redirects included, ends within this.
  std::chrono::milliseconds per_file{std::chrono::minutes(10)};
  std::uint64_t max_file_bytes = 256ull * 1024 * 1024;
  // The unpacked program must print its version within this.
  std::chrono::milliseconds version_check{std::chrono::seconds(10)};
};

struct CoreInstallRequest {
  MihomoPlaces places;
  const OutsideServices* outside = nullptr;
  // http://HOST:PORT or socks5h://HOST:PORT of the local VPN; none: direct.
  std::optional<std::string> proxy;
  std::stop_token cancelled;
  // Told of every change of phase and of the bytes received.
  std::function<void(const CoreDownloadProgress&)> report;
  // Asked just before files are replaced: true while the shield's core runs.
  std::function<bool()> core_running;
  CoreDownloadLimits limits;
};

struct CoreInstallOutcome {
  std::filesystem::path program;
  std::string version;
  std::vector<std::string> geodata_files;
};

Result<CoreInstallOutcome> install_proxy_core(const CoreInstallRequest& request);

// Runs `program -v` (its output to `output`, removed afterwards) and answers its version line; a
// program that prints none within `limit` is refused.
Result<std::string> probe_core_version(const std::filesystem::path& program, const std::filesystem::path& output,
                                       std::chrono::milliseconds limit, const std::stop_token& cancelled = {});

// The proxy address a download takes through the detected local VPN: its HTTP port, or its SOCKS5
// port with names resolved by the proxy; none when no local proxy was found (a VPN's virtual
// adapter carries direct traffic itself).
std::optional<std::string> download_proxy_for(const LocalVpnDetection& detection);

}  // namespace quillon
