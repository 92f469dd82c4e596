#include "platform/linux/kioslaverc_system_proxy.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/files.h"
#include "platform/linux/kde_proxy_text.h"
#include "platform/linux/private_bus.h"

namespace quillon::platform {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNotStored = "写入后读回的值不一致（设置未能保存）";

// An empty or relative value counts as unset, as the XDG base directory rules ask for their
// variables, and the lookup moves on to the next candidate.
std::optional<fs::path> absolute_env_path(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value || !fs::path(value).is_absolute()) return std::nullopt;
  return fs::path(value);
}

std::optional<fs::path> user_kioslaverc() {
  if (auto xdg = absolute_env_path("XDG_CONFIG_HOME")) return *xdg / "kioslaverc";
  if (auto home = absolute_env_path("HOME")) return *home / ".config" / "kioslaverc";
  return std::nullopt;
}

// The file's text; a missing file is an empty one. None when it exists but cannot be read, or
// when the way to it is blocked (a file where a folder should be).
std::optional<std::string> read_settings_text(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? std::optional<std::string>("") : std::nullopt;
  std::string text;
  char buffer[4096];
  ssize_t got = 0;
  // An interrupted read is tried again, so after the loop got is 0 at the file's end or negative
  // on a real error.
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR))
    if (got > 0) text.append(buffer, static_cast<size_t>(got));
  ::close(fd);
  // Text read before the error is thrown away; otherwise write would store a shortened file over
  // the full one.
  if (got < 0) return std::nullopt;
  return text;
}

Status store_settings_text(const fs::path& file, const std::string& text) {
  std::error_code ec;
  // Removing a file that is not there sets no error, so an empty result for a missing file counts
  // as stored.
  if (text.empty()) {
    fs::remove(file, ec);  // nothing of ours or the user's is left in it
    return ec ? fail(ec.message()) : Status{};
  }
  // Noted before the write, since a replaced file can end up with other permissions; a new file
  // has none to restore.
  const auto mode = fs::exists(file, ec) ? std::optional(fs::status(file, ec).permissions()) : std::nullopt;
  fs::create_directories(file.parent_path(), ec);
  if (auto written = write_file_atomically(file, text); !written) return written;
  if (mode) fs::permissions(file, *mode, ec);
  return {};
}

// Which key failed the read back names the value the user sees in the error.
std::string_view value_of_key(std::string_view key) {
  if (key == "ProxyType") return "ProxyEnable";
  if (key == "NoProxyFor") return "ProxyOverride";
  return "ProxyServer";
}

// A removed key has to come back as none, just as a changed one has to come back with its new
// text. An unreadable file fails on the first update.
Status confirm_updates(const fs::path& file, const std::vector<IniUpdate>& updates) {
  const auto stored = read_settings_text(file);
  for (const auto& update : updates)
    if (!stored || ini_value(*stored, kKdeProxyGroup, update.key) != update.value)
      return fail("写入 " + std::string(value_of_key(update.key)) + " 失败: " + std::string(kNotStored));
  return {};
}

// KIO programs read the proxy again when told so; without a session bus nobody is listening.
void tell_programs_to_reread() {
  std::string address;
  if (const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS"); env && *env) {
    address = env;
  } else if (auto runtime = absolute_env_path("XDG_RUNTIME_DIR"); runtime && fs::exists(*runtime / "bus")) {
    address = "unix:path=" + (*runtime / "bus").string();
  } else {
    return;
  }
  const auto bus = connect_private_bus(address);
  if (!bus) return;
  g_dbus_connection_emit_signal(bus->get(), nullptr, "/KIO/Scheduler", "org.kde.KIO.Scheduler",
                                "reparseSlaveConfiguration", g_variant_new("(s)", ""), nullptr);
  g_dbus_connection_flush_sync(bus->get(), nullptr, nullptr);
}

}  // namespace

KioslavercSystemProxy::KioslavercSystemProxy(std::optional<fs::path> file) : file_(std::move(file)) {}

std::optional<SavedSystemProxy> KioslavercSystemProxy::read() {
  const auto file = file_ ? file_ : user_kioslaverc();
  if (!file) return std::nullopt;
  const auto text = read_settings_text(*file);
  if (!text) return std::nullopt;
  return kde_proxy_values(*text);
}

Status KioslavercSystemProxy::write(std::uint32_t enable, std::string_view server, std::string_view override_list) {
  const auto file = file_ ? file_ : user_kioslaverc();
  if (!file) return fail("打开系统代理注册表项失败: 找不到用户配置目录 (XDG_CONFIG_HOME, HOME)");
  // Everything is checked before anything is written, so a bad text changes nothing.
  auto updates = kde_proxy_updates(enable, server, override_list);
  if (!updates) return fail(updates.error());
  const auto text = read_settings_text(*file);
  if (!text) return fail("打开系统代理注册表项失败: 无法读取 " + file->string());
  if (auto stored = store_settings_text(*file, ini_with_updates(*text, kKdeProxyGroup, *updates)); !stored)
    return fail("写入 ProxyEnable 失败: " + stored.error());
  if (auto confirmed = confirm_updates(*file, *updates); !confirmed) return confirmed;
  tell_programs_to_reread();
  return {};
}

// Built on the first call without a fixed path, so its reads and writes look the folder up in the
// environment.
KioslavercSystemProxy& kde_system_proxy() {
  static KioslavercSystemProxy settings;
  return settings;
}

}  // namespace quillon::platform
