/*
 * Runs two line channels against each other over a connected socket pair, all on the test's own
 * thread. Nothing arrives by itself: callbacks run only while run_until or a direct call turns the
 * GLib main context. A test therefore sends first, then turns the loop until the recorded messages
 * or close counts reach what it waits for. The checks cover message order and size, the single
 * close report, and what the other end sees when a channel is destroyed.
 */
#include "desktop/gtk/line_channel.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace quillon::desktop::gtk {
namespace {

// Runs the default main context until `done` holds or a few seconds have passed.
bool run_until(const std::function<bool()>& done) {
  // Monotonic time is in microseconds, so this is 5,000,000 ahead. The iterations do not block,
  // which lets the deadline be seen even when no event arrives.
  const gint64 deadline = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
  while (!done() && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, FALSE);
  return done();
}

// Has no destructor: each descriptor is handed to a channel or closed by the test itself.
struct Ends {
  int near = -1;
  int far = -1;
  Ends() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    near = fds[0];
    far = fds[1];
  }
};

struct Peer {
  // Declared before the channel, so destroyed after it. The callbacks hold this object's address,
  // so it must stay where it was built.
  std::vector<Json> received;
  int closed = 0;
  LineChannel channel;
  explicit Peer(int fd)
      : channel(
            fd, [this](const Json& message) { received.push_back(message); }, [this] { ++closed; }) {}
};

TEST(LineChannel, CarriesMessagesBothWaysInOrderWhateverTheirSize) {
  Ends ends;
  Peer tray(ends.near);
  Peer page(ends.far);
  // Far more than a socket's buffer: the writer must keep it while the reader has not read.
  const std::string large(8 * 1024 * 1024, 'x');
  tray.channel.send({{"op", "answer"}, {"id", 1}, {"text", large}});
  // The line break inside the text must not split the message in two.
  tray.channel.send({{"op", "answer"}, {"id", 2}, {"text", "一行\n两行"}});
  page.channel.send({{"op", "call"}, {"id", 7}});
  ASSERT_TRUE(run_until([&] { return page.received.size() == 2 && tray.received.size() == 1; }));
  EXPECT_EQ(page.received[0]["text"].get<std::string>().size(), large.size());
  EXPECT_EQ(page.received[1]["text"], "一行\n两行");
  EXPECT_EQ(tray.received[0]["id"], 7);
  EXPECT_EQ(tray.closed + page.closed, 0);
}

TEST(LineChannel, ClosesOnceWhenThePeerGoesOrSpeaksNoJsonObject) {
  struct Case {
    const char* name;
    std::string written;  // what the far end writes; when empty, it closes instead
  };
  const std::vector<Case> cases = {
      {"the peer closed", ""},
      {"not JSON", "{\"op\":\n"},
      {"JSON, but no object", "[1,2]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ends ends;
    Peer tray(ends.near);
    if (!c.written.empty())
      ASSERT_EQ(::write(ends.far, c.written.data(), c.written.size()), ssize_t(c.written.size()));
    else
      ::close(std::exchange(ends.far, -1));
    ASSERT_TRUE(run_until([&] { return tray.closed > 0; }));
    EXPECT_TRUE(tray.received.empty());
    EXPECT_FALSE(tray.channel.open());
    tray.channel.send({{"op", "present"}});  // dropped, not written to a closed descriptor
    // Further turns give a second close report the chance to show up in the count.
    for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(tray.closed, 1);
    // The case that closed this end has set it to -1, so it is not closed twice.
    if (ends.far >= 0) ::close(ends.far);
  }
}

TEST(LineChannel, EndingTheChannelClosesItForThePeerWithoutCallingItsOwnHandler) {
  Ends ends;
  Peer page(ends.far);
  int tray_closed = 0;
  {
    LineChannel tray(
        ends.near, [](const Json&) {}, [&] { ++tray_closed; });
  }
  ASSERT_TRUE(run_until([&] { return page.closed == 1; }));
  EXPECT_EQ(tray_closed, 0);
}

}  // namespace
}  // namespace quillon::desktop::gtk
