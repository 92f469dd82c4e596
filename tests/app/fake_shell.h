#pragma once
// An in-memory desktop shell for the hooks' and window commands' unit tests: it keeps a set of
// window labels and records every call it receives.

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "desktop/desktop_shell.h"

namespace quillon::tests {

class FakeShell final : public desktop::DesktopShell {
 public:
  std::set<std::string, std::less<>> windows{"main"};
  std::vector<std::string> calls;
  std::optional<desktop::WebWindowRequest> opened;
  std::string open_error;      // when set, open_web_window fails with it
  std::string navigate_error;  // when set, navigate fails with it
  std::optional<int> exit_code;
  std::optional<desktop::TrayConfig> tray;
  int tray_updates = 0;
  std::mutex posted_mutex;
  std::vector<std::function<void()>> posted;
  // run() hands its hooks to this script instead of running a loop.
  std::function<int(desktop::DesktopHooks&)> script;
  std::optional<desktop::DesktopConfig> config;

  Result<int> run(const desktop::DesktopConfig& desktop, desktop::DesktopHooks hooks) override {
    config = desktop;
    if (auto ready = hooks.setup(); !ready) return fail(ready.error());
    const int code = script ? script(hooks) : 0;
    hooks.exited();
    return exit_code.value_or(code);
  }
  Status build_tray(const desktop::TrayConfig& config_of_tray) override {
    tray = config_of_tray;
    return {};
  }
  void update_tray(const desktop::TrayConfig& config_of_tray) override {
    tray = config_of_tray;
    ++tray_updates;
  }
  // Posted work waits in `posted` until the test runs it (run_posted), as a loop would.
  void post(std::function<void()> work) override {
    const std::lock_guard<std::mutex> held(posted_mutex);
    posted.push_back(std::move(work));
  }
  void run_posted() {
    std::vector<std::function<void()>> due;
    {
      const std::lock_guard<std::mutex> held(posted_mutex);
      due.swap(posted);
    }
    for (auto& work : due) work();
  }
  bool has_window(std::string_view label) override { return windows.contains(label); }
  void present(std::string_view label) override { record("present", label); }
  void hide(std::string_view label) override { record("hide", label); }
  void focus(std::string_view label) override { record("focus", label); }
  Status open_web_window(const desktop::WebWindowRequest& request) override {
    record("open", request.label);
    if (!open_error.empty()) return fail(open_error);
    opened = request;
    windows.insert(request.label);
    return {};
  }
  Status navigate(std::string_view label, std::string_view url) override {
    record("navigate", std::string(label) + " " + std::string(url));
    if (!navigate_error.empty()) return fail(navigate_error);
    return {};
  }
  void exit(int code) override {
    calls.push_back("exit " + std::to_string(code));
    exit_code = code;
  }

 private:
  void record(std::string_view what, std::string_view label) {
    calls.push_back(std::string(what) + " " + std::string(label));
  }
};

}  // namespace quillon::tests
