/*
 * Finds the page program, starts it with one end of a socket pair and returns an object that owns
 * the other end. Messages go out through send(), and those coming in reach the caller's handlers
 * by way of the LineChannel. The object holds both the channel and the GSubprocess reference, so
 * dropping it lets go of both. Whatever the child is to inherit has to be set on the launcher
 * before the spawn.
 */
#include "desktop/gtk/page_process.h"

#include <gio/gio.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <utility>

#include "desktop/gtk/line_channel.h"
#include "desktop/gtk/page_channel.h"
#include "desktop/gtk/startup_notice.h"
#include "desktop/gtk/tray_gl.h"
#include "platform/linux/gobject_ptr.h"
#include "platform/paths.h"

namespace quillon::desktop::gtk {
namespace {

namespace fs = std::filesystem;

// The folder of the running program is tried first. From /usr/bin the second candidate is
// /usr/bin/../libexec/quillon/NAME, returned as /usr/libexec/quillon/NAME.
std::optional<fs::path> page_program_path() {
  const auto self = platform::own_executable_path();
  if (!self) return std::nullopt;
  const fs::path folder = self->parent_path();
  for (const fs::path& candidate :
       {folder / kPageProgramName, folder / ".." / "libexec" / "quillon" / kPageProgramName}) {
    // With an error code, a path that cannot be examined counts as absent instead of throwing.
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec)) return candidate.lexically_normal();
  }
  return std::nullopt;
}

class RunningPageProcess final : public PageProcess {
 public:
  RunningPageProcess(int fd, PageProcessHandlers handlers, platform::GObjectPtr<GSubprocess> process)
      : handlers_(std::move(handlers)),
        process_(std::move(process)),
        channel_(
            fd, [this](const Json& message) { handlers_.message(message); }, [this] { handlers_.ended(); }) {}

  void send(const Json& message) override { channel_.send(message); }
  bool running() const override { return channel_.open(); }

 private:
  PageProcessHandlers handlers_;
  platform::GObjectPtr<GSubprocess> process_;
  // Declared last, so destroyed first: its callbacks use handlers_, which must outlive it.
  LineChannel channel_;
};

}  // namespace

Result<std::unique_ptr<PageProcess>> start_page_process(PageProcessHandlers handlers) {
  const auto program = page_program_path();
  if (!program) return fail(std::string("the page program ") + kPageProgramName + " is not installed beside quillon");
  int ends[2];
  // Close-on-exec keeps ends[0] out of the child, which would otherwise hold its own peer open and
  // never see the channel end.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return fail("no channel to the page program");
  platform::GObjectPtr<GSubprocessLauncher> launcher(g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE));
  // The launcher now owns ends[1] and closes this process's copy when it is freed, on success and
  // on failure alike. That is why the failed spawn below closes ends[0] alone.
  g_subprocess_launcher_take_fd(launcher.get(), ends[1], kPageChannelFd);
  give_gl_setting_back(launcher.get());
  hand_startup_notice(launcher.get());
  const std::string path = program->string();
  const std::string channel_argument = std::string(kPageChannelArgument) + std::to_string(kPageChannelFd);
  GError* raw = nullptr;
  platform::GObjectPtr<GSubprocess> process(
      g_subprocess_launcher_spawn(launcher.get(), &raw, path.c_str(), channel_argument.c_str(), nullptr));
  platform::GErrorPtr error(raw);
  if (!process) {
    ::close(ends[0]);
    return fail("the page program could not be started: " + std::string(error ? error->message : path));
  }
  return std::unique_ptr<PageProcess>(
      std::make_unique<RunningPageProcess>(ends[0], std::move(handlers), std::move(process)));
}

}  // namespace quillon::desktop::gtk
