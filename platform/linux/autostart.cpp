/*
 * Autostart is one desktop entry in the user's configuration folder: a regular file there means
 * on, and switching writes or removes it. Both public functions work out the path from the
 * environment on each call and fail when neither variable gives an absolute one. The entry's text
 * is built only when switching on, so a program moved later keeps its old Exec path until then.
 */
#include "platform/autostart.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/files.h"
#include "platform/paths.h"

namespace quillon::platform {
namespace fs = std::filesystem;

namespace {

constexpr const char* kEntryName = "io.quillon.Shield.desktop";
constexpr const char* kInstalledProgram = "/usr/bin/quillon";

std::optional<fs::path> autostart_entry() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // An unset, empty or relative value falls through to HOME; HOME=/home/u gives
  // /home/u/.config/autostart/io.quillon.Shield.desktop.
  if (config && *config && fs::path(config).is_absolute()) return fs::path(config) / "autostart" / kEntryName;
  const char* home = std::getenv("HOME");
  if (home && *home && fs::path(home).is_absolute()) return fs::path(home) / ".config" / "autostart" / kEntryName;
  return std::nullopt;
}

// A program path goes into Exec= only when no character of it needs quoting there; otherwise the
// installed program is started.
std::string program_for_exec() {
  const auto own = own_executable_path();
  if (!own) return kInstalledProgram;
  const std::string text = own->string();
  // The space in /opt/my app/quillon fails this test, so the entry would start /usr/bin/quillon
  // instead.
  const bool plain = std::ranges::all_of(text, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("/._-+").find(c) != std::string_view::npos;
  });
  return plain ? text : kInstalledProgram;
}

std::string entry_text() {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=quillon\n"
         "Comment=Starts quillon when you log in\n"
         "Exec=" +
         program_for_exec() +
         "\n"
         "Icon=io.quillon.Shield\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

constexpr std::string_view kNoFolder = "找不到用户配置目录 (XDG_CONFIG_HOME, HOME)";

}  // namespace

Result<bool> autostart_enabled() {
  const auto entry = autostart_entry();
  if (!entry) return fail("读取开机自启动设置失败: " + std::string(kNoFolder));
  std::error_code ec;
  // With ec passed, a missing file or a failed lookup reads as off rather than throwing.
  return fs::is_regular_file(*entry, ec);
}

Status set_autostart(bool enabled) {
  const auto entry = autostart_entry();
  if (!entry) return fail("更改开机自启动设置失败: " + std::string(kNoFolder));
  std::error_code ec;
  if (!enabled) {
    // Removing an entry that does not exist sets no error, so switching off twice succeeds.
    fs::remove(*entry, ec);
    if (ec) return fail("关闭开机自启动失败: " + ec.message());
    return {};
  }
  fs::create_directories(entry->parent_path(), ec);
  if (ec) return fail("开启开机自启动失败: " + ec.message());
  if (auto written = write_file_atomically(*entry, entry_text()); !written)
    return fail("开启开机自启动失败: " + written.error());
  return {};
}

}  // namespace quillon::platform
