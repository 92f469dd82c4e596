// Which browser shows the page and how it is started, against tables of installed browsers.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "desktop/browser_launch.h"

namespace quillon::desktop {
namespace {

namespace fs = std::filesystem;

// A made-up computer: a program can be registered without its file being there, and a file can be
// there without being registered, so the tests set the two apart.
struct Machine {
  // std::less<> lets find take a std::string_view directly, without building a std::string first.
  std::map<std::string, std::string, std::less<>> app_paths;  // program name -> registered path
  std::set<std::string> files;                                // generic form, '/' separated
};

// Paths as UTF-8 text with '/' separators, whatever the standard library's narrow encoding is.
std::string utf8(const fs::path& path) {
  // u8string gives UTF-8 on every platform, where string() would use the narrow encoding and could
  // lose the Chinese folder names.
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

// The char8_t text tells the path that its bytes are UTF-8; a plain std::string would be read in
// the platform's narrow encoding.
fs::path from_utf8(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

// The lambdas hold the machine by reference, so the lookup must not be used after the machine is
// gone.
BrowserLookup lookup_on(const Machine& machine) {
  return {
      .app_path = [&machine](std::string_view name) -> std::optional<fs::path> {
        const auto found = machine.app_paths.find(name);
        if (found == machine.app_paths.end()) return std::nullopt;
        return from_utf8(found->second);
      },
      .is_file = [&machine](const fs::path& path) { return machine.files.contains(utf8(path)); },
      .program_files = "C:/Program Files",
      .program_files_x86 = "C:/Program Files (x86)",
      .local_app_data = from_utf8("C:/Users/张三/AppData/Local"),
  };
}

TEST(BrowserChoice, EdgeThenChromeThenBraveFromRegistryOrKnownFolders) {
  const std::string edge86 = "C:/Program Files (x86)/Microsoft/Edge/Application/msedge.exe";
  const std::string chrome = "C:/Program Files/Google/Chrome/Application/chrome.exe";
  const std::string chrome_user = "C:/Users/张三/AppData/Local/Google/Chrome/Application/chrome.exe";
  const std::string brave = "C:/Program Files/BraveSoftware/Brave-Browser/Application/brave.exe";
  const std::string edge_elsewhere = "D:/Apps/Edge/msedge.exe";
  struct Case {
    std::string name;
    Machine machine;
    std::string picked;  // empty: none
  };
  // The order of browsers outweighs the place they were found: Chrome in the user's own folder
  // wins over Brave in Program Files. A registered path counts only if its file exists. With Edge
  // registered on D: but gone, the known Edge folders are tried next, and Chrome is picked only
  // when those are empty too.
  const Case cases[] = {
      {"Edge in its folder", {{}, {edge86, chrome}}, edge86},
      {"Edge registered elsewhere", {{{"msedge.exe", edge_elsewhere}}, {edge_elsewhere, chrome}}, edge_elsewhere},
      {"registered Edge that is gone", {{{"msedge.exe", edge_elsewhere}}, {chrome}}, chrome},
      {"registered Edge gone, folder one there", {{{"msedge.exe", edge_elsewhere}}, {edge86}}, edge86},
      {"Chrome without Edge", {{}, {chrome, brave}}, chrome},
      {"Chrome of the user only", {{}, {chrome_user, brave}}, chrome_user},
      {"Chrome registered", {{{"chrome.exe", chrome}}, {chrome, brave}}, chrome},
      {"Brave only", {{}, {brave}}, brave},
      {"nothing", {{}, {}}, ""},
      {"other programs only", {{{"firefox.exe", "C:/ff/firefox.exe"}}, {"C:/ff/firefox.exe"}}, ""},
  };
  for (const Case& c : cases) {
    const auto browser = pick_browser(lookup_on(c.machine));
    EXPECT_EQ(browser ? utf8(browser->program) : "", c.picked) << c.name;
  }
}

// The kind must match the program that was picked, here the last one in the order, and not the
// browser tried first.
TEST(BrowserChoice, KindFollowsTheProgramFound) {
  const Machine machine{{}, {"C:/Program Files/BraveSoftware/Brave-Browser/Application/brave.exe"}};
  const auto browser = pick_browser(lookup_on(machine));
  ASSERT_TRUE(browser);
  EXPECT_EQ(browser->kind, BrowserKind::brave);
  EXPECT_EQ(browser_name(browser->kind), "Brave");
}

// Each argument is one element of its own, so the space in the profile path needs no quotes;
// adding them would make them part of the path. The window's last two numbers become width and
// height, 1060,740.
TEST(AppWindowArguments, OwnProfileSizeAndNoFirstRunPrompts) {
  const AppWindow window{"http://127.0.0.1:50123/#k=abc", fs::path(u8"C:/用户 资料/quillon/browser-profile"), 1060,
                         740};
  EXPECT_EQ(app_window_arguments(window),
            (std::vector<std::string>{"--app=http://127.0.0.1:50123/#k=abc",
                                      "--user-data-dir=C:/用户 资料/quillon/browser-profile", "--window-size=1060,740",
                                      "--no-first-run", "--no-default-browser-check"}));
}

}  // namespace
}  // namespace quillon::desktop
