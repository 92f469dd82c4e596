/*
 * Finds the proxy core's program file, fills its runtime folder and runs it as a child process.
 * prepare_mihomo_runtime comes first, since start_mihomo needs the config path it returns and logs
 * into the folder it creates. A running core belongs to its ProcessHandle: await_readiness gives
 * the handle back only once the port answers, and stop_mihomo later takes it out of the caller's
 * slot. The searches work on a MihomoPlaces value, which the overloads without one fill from the
 * current process.
 */
#include "shield/mihomo_process.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <thread>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "base/text.h"
#include "core/safe_mode.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/program_file_trust.h"
#include "platform/secure_random.h"
#include "profile/store.h"
#include "shield/mihomo_config.h"
#include "shield/shield_status.h"

namespace quillon {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Both spellings are listed because a case-sensitive file system keeps them as different files. On
// a case-insensitive one the second spelling finds the copy of the first and is skipped.
const std::vector<std::string_view> kGeodataFileNames = {"geosite.dat", "geoip.dat", "country.mmdb",
                                                         "GeoSite.dat", "GeoIP.dat", "Country.mmdb"};

namespace {

// A round costs at most about 270 ms (150 trying, 120 pausing), so some 13 rounds fit even when
// each attempt runs to its limit, the last starting near 3240 ms. Refused attempts return sooner
// and allow more.
constexpr auto kReadinessDeadline = 3500ms;
constexpr auto kConnectAttemptLimit = 150ms;
constexpr auto kPauseAfterFailedAttempt = 120ms;
constexpr std::size_t kLogTailLines = 6;
constexpr std::string_view kSecretAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string program_name() { return platform::program_file_name("mihomo"); }

bool is_file(const fs::path& path) {
  // The error code overload makes a path that cannot be examined count as no file instead of
  // throwing.
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool name_taken(const fs::path& path) {
  std::error_code ec;
  // symlink_status does not follow links, so a link whose target is gone still counts as taken and
  // nothing is copied over it.
  return fs::exists(fs::symlink_status(path, ec));
}

// Copies each geodata file the runtime folder lacks; the first source that has it wins.
void copy_missing_geodata(const MihomoPlaces& places) {
  const fs::path runtime = places.runtime_dir();
  for (const fs::path& source : geodata_source_dirs(places)) {
    std::error_code ec;
    if (!fs::is_directory(source, ec)) continue;
    for (std::string_view name : kGeodataFileNames) {
      const fs::path from = source / name;
      const fs::path to = runtime / name;
      // A file copied from an earlier source is found here by name_taken, which is how the first
      // source wins; a name still missing is left to the later ones.
      if (!is_file(from) || name_taken(to)) continue;
      fs::copy_file(from, to, fs::copy_options::none, ec);  // never overwrites; failures are ignored
    }
  }
}

// One connection attempt to the core's mixed port on loopback, bounded by `limit`.
bool accepts_connection(std::uint16_t port, std::chrono::milliseconds limit) {
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  bool connected = false;
  socket.async_connect({asio::ip::address_v4::loopback(), port},
                       [&connected](const std::error_code& error) { connected = !error; });
  // Returns once the handler has run, or after the limit with the attempt still open, and then
  // `connected` stays false. The handler may refer to a local because the context runs only inside
  // this function.
  io.run_for(limit);
  return connected;
}

std::string passed_over_text(const fs::path& program, const std::string& distrust) {
  return "已跳过 mihomo 内核文件 " + program.string() + "：" + distrust + "，为保护您的 ISP 账号不会运行它。";
}

std::string not_found_text(const MihomoPlaces& places, const std::vector<std::string>& passed_over) {
  std::string text = "未检测到 mihomo 内核二进制文件。请在页面「内核文件」处点击「下载 mihomo 内核」，或将官方 mihomo" +
                     std::string(platform::program_suffix()) + " 放入 " + (places.app_data_dir / "bin").string() +
                     " 后重试。";
  for (const std::string& sentence : passed_over) text += sentence;
  return text;
}

// The 3.5 seconds are written out in the sentence, so a change of kReadinessDeadline has to be
// made here too.
std::string timeout_text(const fs::path& runtime) {
  const std::string tail = read_mihomo_log_tail(runtime);
  return "mihomo 内核在 3.5 秒内未能监听 127.0.0.1:" + std::to_string(kMixedPort) + "。日志：" +
         (tail.empty() ? std::string("无日志输出") : tail);
}

std::string early_exit_text(const fs::path& runtime, const platform::ExitStatus& status) {
  const std::string tail = read_mihomo_log_tail(runtime);
  return "mihomo 内核启动后意外退出 (" + describe_exit_status(status) + "）：" +
         (tail.empty() ? std::string("请检查 ISP 或代理配置格式是否正确") : tail);
}

Result<platform::ProcessHandle> await_readiness(platform::ProcessHandle child, const fs::path& runtime,
                                                const std::stop_token& cancelled) {
  const auto deadline = std::chrono::steady_clock::now() + kReadinessDeadline;
  for (;;) {
    // Checked at the start of each round, so a cancellation is noticed after at most about one
    // attempt and one pause, and it takes precedence over the timeout.
    if (cancelled.stop_requested()) {
      child->terminate_and_wait();
      return fail(std::string(kCoreStartCancelled));
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      // The core is ended before the log is read, so the tail includes the last lines it wrote.
      child->terminate_and_wait();
      child.reset();
      return fail(timeout_text(runtime));
    }
    // Asked before the port, so a core that has died is reported with its exit status even if
    // something else answers there. A failed query does not count as an exit; the loop goes on
    // until the deadline.
    auto exited = child->try_wait();
    if (exited && *exited) {
      const platform::ExitStatus status = **exited;
      child.reset();
      return fail(early_exit_text(runtime, status));
    }
    if (accepts_connection(kMixedPort, kConnectAttemptLimit)) return child;
    std::this_thread::sleep_for(kPauseAfterFailedAttempt);
  }
}

}  // namespace

std::vector<fs::path> geodata_source_dirs(const MihomoPlaces& places) {
  std::vector<fs::path> dirs;
  if (places.executable_dir) {
    const fs::path& e = *places.executable_dir;
    dirs = {e / "runtime", e / "geo"};
    // The parent of a root folder is the root itself, which the second test excludes. For
    // App.app/Contents/MacOS the folder added is App.app/Contents/Resources, as in a macOS bundle.
    if (e.has_parent_path() && e.parent_path() != e) {
      const fs::path resources = e.parent_path() / "Resources";
      dirs.insert(dirs.end(), {resources / "runtime", resources / "geo", resources});
    }
  }
  dirs.push_back(places.app_data_dir / "bin");
  return dirs;
}

MihomoPlaces current_mihomo_places() {
  MihomoPlaces places;
  // When our own path cannot be found, executable_dir stays empty and the searches leave out the
  // folders beside the program.
  if (auto executable = platform::own_executable_path()) places.executable_dir = executable->parent_path();
  places.working_dir = platform::current_dir();
  places.app_data_dir = app_data_dir();
  return places;
}

std::vector<fs::path> mihomo_program_candidates(const MihomoPlaces& places) {
  const std::string name = program_name();
  std::vector<fs::path> candidates;
  if (places.executable_dir) {
    const fs::path& e = *places.executable_dir;
    candidates.insert(candidates.end(), {e / name, e / "binaries" / name});
    if (e.has_parent_path() && e.parent_path() != e) {
      const fs::path resources = e.parent_path() / "Resources";
      candidates.insert(candidates.end(), {resources / "binaries" / name, resources / name});
    }
  }
  if (places.working_dir) {
    const auto in_working_dir = working_folder_core_candidates(*places.working_dir, name);
    candidates.insert(candidates.end(), in_working_dir.begin(), in_working_dir.end());
  }
  // Comes last, so a core beside our program is preferred to one placed in the app data folder.
  candidates.push_back(places.app_data_dir / "bin" / name);
  return candidates;
}

MihomoProgramSearch search_mihomo_program(const MihomoPlaces& places) {
  MihomoProgramSearch search;
  std::vector<fs::path> candidates = mihomo_program_candidates(places);
  // Candidates that do not exist are dropped silently, so the passed-over sentences speak only of
  // files that are there.
  std::erase_if(candidates, [](const fs::path& candidate) { return !is_file(candidate); });
  // The search path contributes a single match, tried after all the fixed places; if it is passed
  // over, no further match is looked for.
  if (auto on_path = platform::find_program_on_path(program_name())) candidates.push_back(*on_path);
  for (const fs::path& candidate : candidates) {
    // No value means there is no objection; otherwise the value is the reason that goes into the
    // sentence.
    const auto distrust = platform::program_file_distrust(candidate);
    if (!distrust) {
      search.program = candidate;
      break;
    }
    search.passed_over.push_back(passed_over_text(candidate, *distrust));
  }
  return search;
}

std::optional<fs::path> locate_mihomo_program(const MihomoPlaces& places) {
  return search_mihomo_program(places).program;
}

std::optional<fs::path> locate_mihomo_program() { return locate_mihomo_program(current_mihomo_places()); }

Result<std::string> make_controller_secret() {
  // Bytes at or above 248 (= 4 × 62) are dropped so that every character is equally likely.
  constexpr unsigned kUnbiasedLimit = 256 - 256 % kSecretAlphabet.size();
  std::string secret;
  while (secret.size() < kControllerSecretLength) {
    std::array<std::uint8_t, 32> bytes{};
    // A failing random source ends the call; no characters are made up in another way.
    if (auto filled = platform::fill_secure_random(bytes); !filled) return fail(filled.error());
    // On average 31 of the 32 bytes are below the limit, so one block usually gives the 24
    // characters and the outer loop draws another if not. Byte 61 gives '9', and byte 62 wraps
    // around to 'A'.
    for (std::uint8_t byte : bytes)
      if (byte < kUnbiasedLimit && secret.size() < kControllerSecretLength)
        secret.push_back(kSecretAlphabet[byte % kSecretAlphabet.size()]);
  }
  return secret;
}

Result<PreparedMihomoRuntime> prepare_mihomo_runtime(const MihomoPlaces& places, const ServerProfile& profile,
                                                     RoutingMode mode) {
  const fs::path runtime = places.runtime_dir();
  // The folder has to exist before the geodata copies, whose failures are ignored: without it they
  // would copy nothing and say nothing.
  if (auto made = create_private_dir(runtime); !made) return fail("创建 runtime 目录失败: " + made.error());
  copy_missing_geodata(places);
  auto secret = make_controller_secret();
  if (!secret) return fail(secret.error());
  const fs::path config = runtime / kMihomoConfigFileName;
  if (auto written = write_file_atomically(config, render_mihomo_config(profile, mode, *secret)); !written)
    return fail("写入 mihomo config.yaml 失败: " + written.error());
  // The secret returned is the one just written to config.yaml, so a result kept from an earlier
  // call no longer matches the file.
  return PreparedMihomoRuntime{config, std::move(*secret)};
}

Result<PreparedMihomoRuntime> prepare_mihomo_runtime(const ServerProfile& profile, RoutingMode mode) {
  return prepare_mihomo_runtime(current_mihomo_places(), profile, mode);
}

Result<platform::ProcessHandle> start_mihomo(const MihomoPlaces& places, const fs::path& config_path,
                                             const std::stop_token& cancelled) {
  if (auto allowed = ensure_not_safe_mode(); !allowed) return fail(allowed.error());
  const auto search = search_mihomo_program(places);
  if (!search.program) return fail(not_found_text(places, search.passed_over));
  const fs::path& program = *search.program;
  // Another program on the mixed port would answer the readiness wait in the core's place.
  if (accepts_connection(kMixedPort, kConnectAttemptLimit)) return fail(std::string(kMixedPortTaken));
  const fs::path runtime = places.runtime_dir();
  // -d names the core's home folder, where it looks for the geodata files copied there, and -f
  // names the configuration to load.
  platform::LaunchRequest request{
      program, {"-d", runtime.string(), "-f", config_path.string()}, runtime / kMihomoLogFileName};
  auto child = platform::launch_hidden(request);
  if (!child) return fail("启动 mihomo 内核失败: " + child.error());
  // The handle is handed over here, and await_readiness ends the core on a timeout or a
  // cancellation, so a failure does not leave it running.
  return await_readiness(std::move(*child), runtime, cancelled);
}

Result<platform::ProcessHandle> start_mihomo(const fs::path& config_path, const std::stop_token& cancelled) {
  return start_mihomo(current_mihomo_places(), config_path, cancelled);
}

// The slot is emptied before the wait, so it never holds a process that is being ended, and a
// second call finds nothing to do.
void stop_mihomo(platform::ProcessHandle& slot) {
  platform::ProcessHandle process = std::move(slot);
  slot.reset();
  if (process) process->terminate_and_wait();
}

std::string read_mihomo_log_tail(const fs::path& runtime_dir) {
  auto bytes = read_whole_file(runtime_dir / kMihomoLogFileName);
  if (!bytes) return "";
  std::vector<std::string> lines = split(utf8_lossy(*bytes), "\n");
  if (!lines.empty() && lines.back().empty()) lines.pop_back();  // a final line feed ends the last line
  // In a log with CRLF line ends, splitting at the line feed leaves a carriage return on each
  // line.
  for (std::string& line : lines)
    if (!line.empty() && line.back() == '\r') line.pop_back();
  // Of 10 lines the first 4 are removed; with 6 or fewer, all stay.
  if (lines.size() > kLogTailLines) lines.erase(lines.begin(), lines.end() - kLogTailLines);
  return join(lines, " | ");
}

std::string read_mihomo_log_tail() { return read_mihomo_log_tail(runtime_dir()); }

std::string describe_exit_status(const platform::ExitStatus& status) {
  if (status.kind == platform::ExitStatus::Kind::signal) return "signal: " + std::to_string(status.value);
  // Windows reports crashes as status codes with the highest bit set, which are known by their
  // hexadecimal form: 0xc0000005 rather than 3221225477.
  if (status.value & 0x80000000u) {
    char text[16];
    std::snprintf(text, sizeof text, "%#x", status.value);
    return std::string("exit code: ") + text;
  }
  return "exit code: " + std::to_string(status.value);
}

}  // namespace quillon
