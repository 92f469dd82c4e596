#pragma once
// A private app data folder with the fake proxy core installed as its "bin/mihomo", an empty
// search path, safe mode off, and the fake's behaviour chosen through its environment.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shield/mihomo_process.h"
#include "tests/support/temp_env.h"

namespace quillon::tests {

class CoreHome {
 public:
  CoreHome();

  MihomoPlaces places() const { return {std::nullopt, std::nullopt, app_data()}; }
  std::filesystem::path app_data() const { return home_.path() / "quillon"; }
  std::filesystem::path runtime() const { return app_data() / "runtime"; }
  std::filesystem::path config() const { return runtime() / "config.yaml"; }
  std::filesystem::path pid_file() const { return home_.path() / "core.pid"; }
  std::filesystem::path args_file() const { return home_.path() / "core.args"; }

  // Puts the fake core where the lookup finds it (app data "bin").
  void install_core() const;
  // The fake's mode (FAKE_MIHOMO_MODE) and the number of log lines it prints first.
  void behave(const std::string& mode, int log_lines = 0);

  // The process id the fake wrote, once it has started.
  std::optional<pid_t> core_pid() const;
  std::vector<std::string> core_arguments() const;

 private:
  TempDataHome home_;
  TempDir empty_search_path_;
  ScopedEnv path_{"PATH", empty_search_path_.path().string()};
  ScopedEnv safe_mode_{"QUILLON_SAFE_MODE", std::nullopt};
  ScopedEnv pid_env_{"FAKE_MIHOMO_PID_FILE", pid_file().string()};
  ScopedEnv args_env_{"FAKE_MIHOMO_ARGS_FILE", args_file().string()};
  std::optional<ScopedEnv> mode_;
  std::optional<ScopedEnv> lines_;
};

// True when no process with this id exists (it has ended and been reaped).
bool process_is_gone(pid_t pid);

}  // namespace quillon::tests
