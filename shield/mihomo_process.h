#pragma once
// The proxy core process: finds its program file, prepares its runtime folder (geodata files,
// a fresh controller secret, config.yaml), launches it hidden and waits until it listens on the
// mixed port, and ends it.

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/child_process.h"
#include "profile/records.h"
#include "shield/working_folder_core.h"

namespace quillon {

inline constexpr std::string_view kMihomoConfigFileName = "config.yaml";
inline constexpr std::string_view kMihomoLogFileName = "mihomo.log";
inline constexpr std::size_t kControllerSecretLength = 24;
inline constexpr std::string_view kCoreStartCancelled = "启动 mihomo 内核已取消";
inline constexpr std::string_view kMixedPortTaken =
    "本机端口 127.0.0.1:17890 已被其他程序占用，无法启动 mihomo 内核。请关闭占用该端口的程序后重试。";
// The geodata file names, in the order they are copied.
extern const std::vector<std::string_view> kGeodataFileNames;

// Where the core's program and geodata files are looked for, and where its runtime folder is.
struct MihomoPlaces {
  std::optional<std::filesystem::path> executable_dir;  // the folder of our own program file
  std::optional<std::filesystem::path> working_dir;
  std::filesystem::path app_data_dir;
  std::filesystem::path runtime_dir() const { return app_data_dir / "runtime"; }
};

// The places of this process: our program's folder, the working folder, the app data folder.
MihomoPlaces current_mihomo_places();

// The folders geodata files are copied from into the runtime folder, in the order they are tried:
// beside our program, then the app data folder's bin/.
std::vector<std::filesystem::path> geodata_source_dirs(const MihomoPlaces& places);

// The candidate program files in the order they are tried (before the search path). The working
// folder's are there only in builds with the test hooks.
std::vector<std::filesystem::path> mihomo_program_candidates(const MihomoPlaces& places);

struct MihomoProgramSearch {
  std::optional<std::filesystem::path> program;
  // One sentence for each file that was there but passed over, because another user could have put
  // it there or could change it.
  std::vector<std::string> passed_over;
};

// The first candidate, else the first match on the search path, that is a file this user may run
// (platform::program_file_distrust), and the sentences for those passed over before it.
MihomoProgramSearch search_mihomo_program(const MihomoPlaces& places);

// The program of search_mihomo_program, or none.
std::optional<std::filesystem::path> locate_mihomo_program(const MihomoPlaces& places);
std::optional<std::filesystem::path> locate_mihomo_program();

struct PreparedMihomoRuntime {
  std::filesystem::path config_path;
  std::string controller_secret;
};

// 24 characters drawn uniformly from A-Z, a-z and 0-9 by the secure random source.
Result<std::string> make_controller_secret();

// Creates the runtime folder, copies missing geodata files into it (never overwriting one),
// makes a new controller secret and writes the rendered config.yaml.
Result<PreparedMihomoRuntime> prepare_mihomo_runtime(const MihomoPlaces& places, const ServerProfile& profile,
                                                     RoutingMode mode);
Result<PreparedMihomoRuntime> prepare_mihomo_runtime(const ServerProfile& profile, RoutingMode mode);

// Launches the core with its output to mihomo.log and waits until 127.0.0.1:17890 accepts a
// connection (at most 3.5 seconds); a core that exits or never listens is reported with the tail
// of its log, and one that never listens, or whose start is cancelled meanwhile, is ended. When
// something else already listens there, no core is launched.
// Blocking; refused in safe mode.
Result<platform::ProcessHandle> start_mihomo(const MihomoPlaces& places, const std::filesystem::path& config_path,
                                             const std::stop_token& cancelled = {});
Result<platform::ProcessHandle> start_mihomo(const std::filesystem::path& config_path,
                                             const std::stop_token& cancelled = {});

// Takes the handle out of the slot (leaving it empty) and ends that process, waiting for it.
void stop_mihomo(platform::ProcessHandle& slot);

// The last 6 lines of mihomo.log joined with " | "; empty when the log cannot be read.
std::string read_mihomo_log_tail(const std::filesystem::path& runtime_dir);
std::string read_mihomo_log_tail();

// "exit code: 1" (hexadecimal with 0x when the highest bit is set), or "signal: 9".
std::string describe_exit_status(const platform::ExitStatus& status);

}  // namespace quillon
