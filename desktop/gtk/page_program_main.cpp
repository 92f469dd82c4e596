// quillon-page: the windows on web views of the desktop program, started by it and ended with it.
//   quillon-page --channel-fd=N
// It is not meant to be started by hand: without the tray program on the channel it ends at once.
#include <gtk/gtk.h>
#include <sys/prctl.h>

#include <charconv>
#include <csignal>
#include <cstring>
#include <iostream>
#include <optional>
#include <string_view>

#include "desktop/gtk/page_channel.h"
#include "desktop/gtk/page_scripts.h"
#include "desktop/gtk/page_windows.h"
#include "desktop/gtk/program_icon.h"

extern "C" void quillon_desktop_assets_register_resource(void);
extern "C" void quillon_page_register_resource(void);

namespace {

std::optional<int> channel_fd(int argc, char** argv) {
  using quillon::desktop::gtk::kPageChannelArgument;
  if (argc != 2 || std::strncmp(argv[1], kPageChannelArgument, std::strlen(kPageChannelArgument)) != 0)
    return std::nullopt;
  const std::string_view number(argv[1] + std::strlen(kPageChannelArgument));
  int fd = -1;
  const auto read = std::from_chars(number.data(), number.data() + number.size(), fd);
  if (read.ec != std::errc() || read.ptr != number.data() + number.size() || fd < 0) return std::nullopt;
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quillon::desktop::gtk;
  const auto fd = channel_fd(argc, argv);
  if (!fd) {
    std::cerr << "quillon-page: started by quillon only\n";
    return 2;
  }
  // Should the tray program end without closing the channel, this program ends with it.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  run_page_scripts_interpreted();
  g_set_prgname("quillon");
  g_set_application_name("quillon");
  gtk_init(nullptr, nullptr);
  quillon_desktop_assets_register_resource();
  quillon_page_register_resource();
  set_default_window_icon();
  PageWindows windows(*fd, [] { gtk_main_quit(); });
  gtk_main();
  return 0;
}
