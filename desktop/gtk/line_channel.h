#pragma once
// One JSON value per line over a connected socket, on the GLib event loop: the tray program and its
// page program talk through one. Writes never block; what the peer has not taken yet waits here.

#include <glib.h>

#include <functional>
#include <string>

#include "base/json.h"

namespace quillon::desktop::gtk {

class LineChannel {
 public:
  using MessageHandler = std::function<void(const Json& message)>;
  using ClosedHandler = std::function<void()>;

  // Takes ownership of `fd`. `closed` runs once, when the peer has gone or sent what is no JSON
  // object; no message arrives after it. Neither handler may destroy the channel.
  LineChannel(int fd, MessageHandler message, ClosedHandler closed);
  ~LineChannel();
  LineChannel(const LineChannel&) = delete;
  LineChannel& operator=(const LineChannel&) = delete;

  // Dropped once the channel is closed.
  void send(const Json& message);
  bool open() const { return fd_ >= 0; }

 private:
  static gboolean on_readable(gint fd, GIOCondition condition, gpointer self);
  static gboolean on_writable(gint fd, GIOCondition condition, gpointer self);
  bool read_available();
  bool write_pending();
  void close_channel();

  int fd_;
  MessageHandler message_;
  ClosedHandler closed_;
  std::string received_;
  std::string unsent_;
  guint read_source_ = 0;
  guint write_source_ = 0;
};

}  // namespace quillon::desktop::gtk
