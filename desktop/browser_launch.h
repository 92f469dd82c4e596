#pragma once
// Which browser shows the page in an app window, and its command line. Microsoft Edge first, found
// through the registry's App Paths or its known install folders; else Chrome, else Brave; else the
// user's default browser (a plain tab, with a note to the user).

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::desktop {

enum class BrowserKind { edge, chrome, brave };

struct Browser {
  BrowserKind kind;
  std::filesystem::path program;
};

// What the machine offers, asked through these functions so the choice is testable anywhere.
struct BrowserLookup {
  // The App Paths entry of a program file name ("msedge.exe"), the user's before the machine's.
  std::function<std::optional<std::filesystem::path>(std::string_view program_name)> app_path;
  std::function<bool(const std::filesystem::path&)> is_file;
  // Program Files, Program Files (x86) and the user's local app data folder; empty when unknown.
  std::filesystem::path program_files;
  std::filesystem::path program_files_x86;
  std::filesystem::path local_app_data;
};

// The first browser found, in the order Edge, Chrome, Brave; none when none is installed.
std::optional<Browser> pick_browser(const BrowserLookup& lookup);

struct AppWindow {
  std::string url;
  std::filesystem::path profile_folder;
  int width = 0;
  int height = 0;
};

// The arguments (after the program) that open `window` as an app window of its own profile with
// no first-run prompts.
std::vector<std::string> app_window_arguments(const AppWindow& window);

std::string_view browser_name(BrowserKind kind);

}  // namespace quillon::desktop
