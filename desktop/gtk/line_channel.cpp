/*
 * Frames JSON messages as lines over a non-blocking socket, driven by GLib watches on the default
 * main context. Incoming bytes gather in received_ until a newline completes a message; outgoing
 * ones wait in unsent_, with a write watch present only while some remain. A failed read or write
 * ends in close_channel, which marks the channel closed by setting fd_ to -1.
 */
#include "desktop/gtk/line_channel.h"

#include <errno.h>
#include <fcntl.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

namespace quillon::desktop::gtk {
namespace {

// Far above any call or answer the page exchanges; a longer line means the peer is not ours.
constexpr size_t kMaxLineBytes = size_t{16} * 1024 * 1024;

}  // namespace

LineChannel::LineChannel(int fd, MessageHandler message, ClosedHandler closed)
    : fd_(fd), message_(std::move(message)), closed_(std::move(closed)) {
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
  ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
  read_source_ = g_unix_fd_add(fd_, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_readable, this);
}

LineChannel::~LineChannel() {
  // Cleared first so that close_channel cannot call back into an owner that is being torn down.
  closed_ = nullptr;
  close_channel();
}

void LineChannel::send(const Json& message) {
  if (fd_ < 0) return;
  unsent_ += to_compact_json(message);
  unsent_ += '\n';
  // A pending watch means earlier bytes still wait; on_writable sends these after them, in order.
  if (write_source_) return;
  if (!write_pending()) return close_channel();
  if (!unsent_.empty()) write_source_ = g_unix_fd_add(fd_, G_IO_OUT, on_writable, this);
}

gboolean LineChannel::on_readable(gint, GIOCondition, gpointer self) {
  auto* channel = static_cast<LineChannel*>(self);
  if (channel->read_available()) return G_SOURCE_CONTINUE;
  // Returning G_SOURCE_REMOVE already drops this source, so the id is zeroed to keep close_channel
  // from removing it a second time.
  channel->read_source_ = 0;
  channel->close_channel();
  return G_SOURCE_REMOVE;
}

gboolean LineChannel::on_writable(gint, GIOCondition, gpointer self) {
  auto* channel = static_cast<LineChannel*>(self);
  if (!channel->write_pending()) {
    channel->write_source_ = 0;
    channel->close_channel();
    return G_SOURCE_REMOVE;
  }
  if (!channel->unsent_.empty()) return G_SOURCE_CONTINUE;
  channel->write_source_ = 0;
  return G_SOURCE_REMOVE;
}

// Hands every whole line read so far to the handler. False once the channel must close.
bool LineChannel::read_available() {
  char chunk[64 * 1024];
  for (;;) {
    const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
    if (got == 0) return false;
    if (got < 0) return errno == EAGAIN || errno == EINTR;
    received_.append(chunk, static_cast<size_t>(got));
    size_t end;
    while ((end = received_.find('\n')) != std::string::npos) {
      const Json message = parse_json_or_discarded(std::string_view(received_).substr(0, end));
      received_.erase(0, end + 1);
      // Text that is no JSON parses to a discarded value, which is no object either, so both cases
      // close the channel.
      if (!message.is_object()) return false;
      message_(message);
      if (fd_ < 0) return true;  // the handler closed the channel
    }
    // Whole lines are gone by now, so this bounds the unfinished one left in the buffer.
    if (received_.size() > kMaxLineBytes) return false;
  }
}

// Writes what the socket takes now. False when the peer has gone.
bool LineChannel::write_pending() {
  while (!unsent_.empty()) {
    const ssize_t put = ::send(fd_, unsent_.data(), unsent_.size(), MSG_NOSIGNAL);
    if (put < 0) return errno == EAGAIN || errno == EINTR;
    // The socket may take only part: if it accepts 100 of 250 bytes, the other 150 stay at the
    // front for the next round.
    unsent_.erase(0, static_cast<size_t>(put));
  }
  return true;
}

void LineChannel::close_channel() {
  if (fd_ < 0) return;
  if (read_source_) g_source_remove(std::exchange(read_source_, 0));
  if (write_source_) g_source_remove(std::exchange(write_source_, 0));
  ::close(std::exchange(fd_, -1));
  unsent_.clear();
  // Runs last, when fd_ is already -1, so a send from the handler is dropped.
  if (auto closed = std::exchange(closed_, nullptr)) closed();
}

}  // namespace quillon::desktop::gtk
