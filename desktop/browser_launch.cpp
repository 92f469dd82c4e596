#include "desktop/browser_launch.h"

#include <array>

namespace quillon::desktop {
namespace {

enum class Folder { program_files, program_files_x86, local_app_data };

struct KnownBrowser {
  BrowserKind kind;
  std::string_view program_name;
  // Install folders below the base folders, in the order they are tried.
  std::array<std::pair<Folder, std::string_view>, 3> places;
};

constexpr std::array<KnownBrowser, 3> kBrowsers{{
    {BrowserKind::edge,
     "msedge.exe",
     {{{Folder::program_files_x86, "Microsoft/Edge/Application"},
       {Folder::program_files, "Microsoft/Edge/Application"},
       {Folder::local_app_data, "Microsoft/Edge/Application"}}}},
    {BrowserKind::chrome,
     "chrome.exe",
     {{{Folder::program_files, "Google/Chrome/Application"},
       {Folder::program_files_x86, "Google/Chrome/Application"},
       {Folder::local_app_data, "Google/Chrome/Application"}}}},
    {BrowserKind::brave,
     "brave.exe",
     {{{Folder::program_files, "BraveSoftware/Brave-Browser/Application"},
       {Folder::program_files_x86, "BraveSoftware/Brave-Browser/Application"},
       {Folder::local_app_data, "BraveSoftware/Brave-Browser/Application"}}}},
}};

const std::filesystem::path& base_folder(const BrowserLookup& lookup, Folder folder) {
  switch (folder) {
    case Folder::program_files:
      return lookup.program_files;
    case Folder::program_files_x86:
      return lookup.program_files_x86;
    case Folder::local_app_data:
      break;
  }
  return lookup.local_app_data;
}

std::optional<std::filesystem::path> find(const BrowserLookup& lookup, const KnownBrowser& browser) {
  if (lookup.app_path)
    if (auto registered = lookup.app_path(browser.program_name); registered && lookup.is_file(*registered))
      return registered;
  for (const auto& [folder, below] : browser.places) {
    const std::filesystem::path& base = base_folder(lookup, folder);
    if (base.empty()) continue;
    const std::filesystem::path candidate = base / std::filesystem::path(below) / browser.program_name;
    if (lookup.is_file(candidate)) return candidate.lexically_normal();
  }
  return std::nullopt;
}

// UTF-8 whatever the standard library takes narrow path text to be (on Windows the ANSI code page,
// which cannot hold every user's folder name).
std::string utf8_text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

std::optional<Browser> pick_browser(const BrowserLookup& lookup) {
  for (const KnownBrowser& browser : kBrowsers)
    if (auto program = find(lookup, browser)) return Browser{browser.kind, *program};
  return std::nullopt;
}

std::vector<std::string> app_window_arguments(const AppWindow& window) {
  return {
      "--app=" + window.url,
      "--user-data-dir=" + utf8_text(window.profile_folder),
      "--window-size=" + std::to_string(window.width) + "," + std::to_string(window.height),
      "--no-first-run",
      "--no-default-browser-check",
  };
}

std::string_view browser_name(BrowserKind kind) {
  switch (kind) {
    case BrowserKind::edge:
      return "Microsoft Edge";
    case BrowserKind::chrome:
      return "Google Chrome";
    case BrowserKind::brave:
      break;
  }
  return "Brave";
}

}  // namespace quillon::desktop
