#pragma once
// The page's own web server on 127.0.0.1 at a port the system picks: it serves the page's files and
// runs the page's bridge calls, after the checks of page_request.h. It runs on a thread of its own.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/command_outcome.h"
#include "base/json.h"
#include "base/result.h"

namespace quillon::desktop {

// The bytes of one of the page's files by its path ("/index.html"); none when the page has no such file.
using PageFiles = std::function<std::optional<std::string_view>(std::string_view path)>;

struct PageServerHooks {
  // Runs a named command; called on the server's thread, `reply` may be called on any thread.
  std::function<void(std::string_view command, const Json& args, CommandReply reply)> dispatch;
  // Hands an address (already checked to be http, https, mailto or tel) to the default browser.
  std::function<Status(std::string_view url)> open_outside;
};

class PageServer {
 public:
  // `secret`: the launch's secret every bridge call must carry.
  PageServer(PageFiles files, std::string secret, PageServerHooks hooks);
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  // Listens on 127.0.0.1 and starts serving; answers the port. The error is the system's text.
  Result<std::uint16_t> start();
  // Stops listening and ends the server's thread; calls still running are not answered.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A fresh secret for one launch: 32 bytes from the system's secure source, as 64 hex digits.
Result<std::string> make_launch_secret();

// The content type of a page file by its name's ending.
std::string_view content_type_of(std::string_view path);

}  // namespace quillon::desktop
