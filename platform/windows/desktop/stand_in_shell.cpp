// The desktop shell of the Windows build until its window and tray exist: starting the program
// without arguments explains that and ends with status 1; no other program runs commands.
#include <iostream>

#include "platform/desktop_shell.h"

namespace quillon::platform {
namespace {

constexpr const char* kNotYet =
    "quillon: the desktop program (window and tray) is not part of this Windows build yet; "
    "use `quillon invoke COMMAND [JSON-ARGS]` or `quillon rpc` (see `quillon --help`).";

class StandInShell final : public DesktopShell {
 public:
  Result<int> run(const DesktopConfig&, DesktopHooks) override {
    std::cerr << kNotYet << std::endl;
    return 1;
  }
  Status build_tray(const TrayConfig&) override { return fail(kNotYet); }

  bool has_window(std::string_view) override { return false; }
  void present(std::string_view) override {}
  void hide(std::string_view) override {}
  void focus(std::string_view) override {}
  Status open_web_window(const WebWindowRequest&) override { return fail(kNotYet); }
  Status navigate(std::string_view, std::string_view) override { return fail(kNotYet); }
  void exit(int) override {}
};

}  // namespace

std::unique_ptr<DesktopShell> make_desktop_shell() { return std::make_unique<StandInShell>(); }

// No desktop program runs on Windows yet, so every command runs in the calling process.
std::optional<Result<CommandOutcome>> forward_to_running_program(std::string_view, std::string_view, const Json&) {
  return std::nullopt;
}

}  // namespace quillon::platform
