/*
 * Tests the two commands that open and reload the IP check window, with FakeShell recording what
 * they ask of the desktop. The page address comes from the outside services, which a test can
 * change before a call, and the window is recognised by its label. Opening presents an existing
 * window again, reloading navigates it, and either creates the window when it is missing.
 */
#include "app/commands/commands.h"

#include <gtest/gtest.h>

#include "base/outside_services.h"
#include "tests/app/fake_shell.h"
#include "tests/support/command_harness.h"

namespace quillon {
namespace {
using tests::FakeShell;

struct Harness {
  FakeShell shell;
  // The addresses are the release ones, but no page is loaded: FakeShell only stores the request.
  OutsideServices outside = release_outside_services();
  tests::CommandHarness commands{{.window = &shell, .outside = &outside}, 1, 1};
  // A reference, not a copy, so that a test can take the window service away after the commands
  // have been registered.
  Services& services = commands.services;

  Harness() {
    shell.windows.insert("main");
    register_window_commands(commands.table);
  }
  CommandOutcome call(std::string_view command) { return commands.call(command); }
};

TEST(IpCheckWindow, OpensOneWindowOnTheCheckPageAndBringsItBackOnTheSecondCall) {
  Harness h;
  auto first = h.call("open_claude_ip_check_window");
  ASSERT_EQ(first.kind, CommandOutcome::Kind::ok) << first.text;
  EXPECT_EQ(first.value, nullptr);
  ASSERT_TRUE(h.shell.opened);
  EXPECT_EQ(h.shell.opened->label, "claude-ip-check");
  EXPECT_EQ(h.shell.opened->url, "https://ip.net.coffee/claude/");
  EXPECT_EQ(h.shell.opened->title, "quillon 标准体检 — ip.net.coffee/claude");
  EXPECT_EQ(h.shell.opened->width, 1100);
  EXPECT_EQ(h.shell.opened->height, 780);

  auto second = h.call("open_claude_ip_check_window");
  EXPECT_EQ(second.kind, CommandOutcome::Kind::ok);
  // FakeShell adds the label when a window opens, and that is how the second call finds it and
  // presents it instead of opening another.
  EXPECT_EQ(h.shell.calls, (std::vector<std::string>{"open claude-ip-check", "present claude-ip-check"}));
}

TEST(IpCheckWindow, ReloadLoadsTheCheckPageAfreshAndFocusesWithoutShowing) {
  Harness h;
  // Put in the set directly, so the call list holds nothing but what the reload itself does.
  h.shell.windows.insert("claude-ip-check");
  auto reloaded = h.call("reload_claude_ip_check_window");
  ASSERT_EQ(reloaded.kind, CommandOutcome::Kind::ok) << reloaded.text;
  EXPECT_EQ(h.shell.calls, (std::vector<std::string>{"navigate claude-ip-check https://ip.net.coffee/claude/",
                                                     "focus claude-ip-check"}));
}

TEST(IpCheckWindow, ReloadWithoutAWindowOpensOne) {
  Harness h;
  auto reloaded = h.call("reload_claude_ip_check_window");
  ASSERT_EQ(reloaded.kind, CommandOutcome::Kind::ok) << reloaded.text;
  EXPECT_EQ(h.shell.calls, (std::vector<std::string>{"open claude-ip-check"}));
  EXPECT_EQ(h.shell.opened->title, "quillon 标准体检 — ip.net.coffee/claude");
}

TEST(IpCheckWindow, TitleNamesTheHostOfTheConfiguredPage) {
  struct Case {
    std::string url;
    std::string title;
  };
  const std::vector<Case> cases = {
      {"https://127.0.0.1:8443/claude/", "quillon 标准体检 — 127.0.0.1/claude"},
      {"https://user@check.example/claude/", "quillon 标准体检 — check.example/claude"},
      {"http://[::1]:8080/claude/", "quillon 标准体检 — [::1]/claude"},
  };
  for (const Case& c : cases) {
    Harness h;
    // Changed after the commands were registered, so they must read the address at each call and
    // not keep an earlier one.
    h.outside.ip_check_page_url = c.url;
    auto opened = h.call("open_claude_ip_check_window");
    ASSERT_EQ(opened.kind, CommandOutcome::Kind::ok) << c.url << ": " << opened.text;
    EXPECT_EQ(h.shell.opened->url, c.url);
    EXPECT_EQ(h.shell.opened->title, c.title);
  }
}

TEST(IpCheckWindow, FailuresCarryTheirPrefixAndOpenNothing) {
  struct Case {
    std::string command;
    std::string url;
    bool window_exists;
    std::string open_error;
    std::string navigate_error;
    std::string text;
  };
  // The first four rows fail while the address is parsed, each for its own reason: no scheme, a
  // space in the host, port 99999 above 65535, and no host. The other three have a good address
  // and fail in the shell. A reload with no window to reload reports the opening failure, since
  // opening is what it tried.
  const std::vector<Case> cases = {
      {"open_claude_ip_check_window", "ip.net.coffee/claude/", false, "", "", "体检网址解析失败: Bad scheme"},
      {"open_claude_ip_check_window", "https://exa mple.example/claude/", false, "", "",
       "体检网址解析失败: Bad hostname"},
      {"open_claude_ip_check_window", "https://host:99999/claude/", false, "", "",
       "体检网址解析失败: Port number was not a decimal number between 0 and 65535"},
      {"reload_claude_ip_check_window", "https://", true, "", "", "体检网址解析失败: No host part in the URL"},
      {"open_claude_ip_check_window", "https://ip.net.coffee/claude/", false, "no display", "",
       "打开内嵌体检窗口失败: no display"},
      {"reload_claude_ip_check_window", "https://ip.net.coffee/claude/", false, "no display", "",
       "打开内嵌体检窗口失败: no display"},
      {"reload_claude_ip_check_window", "https://ip.net.coffee/claude/", true, "", "view gone",
       "刷新体检窗口失败: view gone"},
  };
  for (const Case& c : cases) {
    Harness h;
    h.outside.ip_check_page_url = c.url;
    if (c.window_exists) h.shell.windows.insert("claude-ip-check");
    h.shell.open_error = c.open_error;
    h.shell.navigate_error = c.navigate_error;
    auto answer = h.call(c.command);
    EXPECT_EQ(answer.kind, CommandOutcome::Kind::failed) << c.command << " " << c.url;
    EXPECT_EQ(answer.text, c.text) << c.command << " " << c.url;
    // FakeShell records the open call before it fails but stores the request only on success, so
    // this stays empty even in the "no display" rows.
    EXPECT_FALSE(h.shell.opened) << c.command << " " << c.url;
    // Focus comes after a successful navigation, so the "view gone" row must end without it.
    for (const std::string& call : h.shell.calls) EXPECT_NE(call, "focus claude-ip-check") << c.command;
  }
}

TEST(IpCheckWindow, WithoutADesktopWindowBothCommandsSaySo) {
  for (std::string_view command : {"open_claude_ip_check_window", "reload_claude_ip_check_window"}) {
    Harness h;
    // Stands for a process started without a desktop. Reload gives the same text as open, with the
    // opening prefix and not the refresh one.
    h.services.window = nullptr;
    auto answer = h.call(command);
    EXPECT_EQ(answer.kind, CommandOutcome::Kind::failed) << command;
    EXPECT_EQ(answer.text, "打开内嵌体检窗口失败: this process has no desktop window; start quillon without arguments")
        << command;
  }
}

}  // namespace
}  // namespace quillon
