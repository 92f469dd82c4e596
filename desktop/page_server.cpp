/*
 * Serves HTTP on the loopback address from one io_context run by one thread, with a coroutine for
 * each connection. serve reads a head, answer parses it and has decide_request judge it, and the
 * result goes to a file lookup, the bridge or a refusal; one response is written and the
 * connection is shut down. Bridge commands are handed to the dispatch hook, and their replies are
 * posted back to this thread. start must finish setting up the port before the thread runs, and
 * stop joins the thread before it touches the acceptor.
 */
#include "desktop/page_server.h"

#include <array>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/read_until.hpp>
#include <asio/steady_timer.hpp>
#include <asio/streambuf.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <thread>
#include <utility>

#include "platform/secure_random.h"
#include "desktop/bridge_message.h"
#include "desktop/page_request.h"

namespace quillon::desktop {
namespace {

using asio::ip::tcp;

constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kContentTypes{{
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".webp", "image/webp"},
    {".ico", "image/x-icon"},
    {".woff2", "font/woff2"},
    {".woff", "font/woff"},
    {".ttf", "font/ttf"},
    {".txt", "text/plain; charset=utf-8"},
}};

struct Response {
  int status = 200;
  std::string_view content_type = "application/json";
  std::string body;
  bool head_only = false;
};

std::string_view reason_of(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 413:
      return "Content Too Large";
    case 415:
      return "Unsupported Media Type";
    default:
      return "Error";
  }
}

std::string render(const Response& response) {
  std::string text =
      "HTTP/1.1 " + std::to_string(response.status) + " " + std::string(reason_of(response.status)) + "\r\n";
  text += "Content-Type: " + std::string(response.content_type) + "\r\n";
  // The body's full size is given for HEAD too, although the body itself is then left out.
  text += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  text +=
      "Cache-Control: no-store\r\n"
      "X-Content-Type-Options: nosniff\r\n"
      "Referrer-Policy: no-referrer\r\n"
      "X-Frame-Options: DENY\r\n"
      "Content-Security-Policy: frame-ancestors 'none'\r\n"
      "Connection: close\r\n\r\n";
  if (!response.head_only) text += response.body;
  return text;
}

Response refusal(int status, std::string_view reason) {
  return Response{status, "text/plain; charset=utf-8", std::string(reason) + "\n"};
}

}  // namespace

std::string_view content_type_of(std::string_view path) {
  // Letter case counts: "/a.PNG" matches no entry and gets the general type below.
  for (const auto& [suffix, type] : kContentTypes)
    if (path.ends_with(suffix)) return type;
  return "application/octet-stream";
}

Result<std::string> make_launch_secret() {
  std::array<std::uint8_t, 32> bytes{};
  if (auto filled = platform::fill_secure_random(bytes); !filled) return fail(filled.error());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t byte : bytes) {
    // High half first, so the byte 0x3f becomes "3f" and 32 bytes give 64 digits.
    text += kHex[byte >> 4];
    text += kHex[byte & 0xf];
  }
  return text;
}

// Destruction runs from the last member up, so io outlives the acceptor built on it. The thread
// must be joined by then, because destroying a joinable std::thread ends the program.
struct PageServer::Impl {
  PageFiles files;
  PageOrigin origin;
  PageServerHooks hooks;
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::thread thread;

  // Waits on the server's thread for a reply that may come from any thread.
  asio::awaitable<CommandOutcome> run_command(const BridgeInvoke& call) {
    struct Pending {
      // The timer never runs out by itself; it serves as a signal that cancel sets off.
      explicit Pending(asio::io_context& io) : timer(io, asio::steady_timer::time_point::max()) {}
      asio::steady_timer timer;
      std::optional<CommandOutcome> outcome;
    };
    // Shared with the reply callback, so that the timer and outcome stay alive for whichever of
    // the coroutine and the callback finishes last.
    auto pending = std::make_shared<Pending>(io);
    // The dispatcher answers every call before the program lets the server go.
    hooks.dispatch(call.command, call.args, [pending, this](CommandOutcome outcome) {
      // The reply may arrive on another thread, so it is posted: outcome and timer are then
      // touched on the server's thread alone and need no lock.
      asio::post(io, [pending, outcome = std::move(outcome)]() mutable {
        pending->outcome = std::move(outcome);
        pending->timer.cancel();
      });
    });
    // A reply given before dispatch returns is not lost: its posted handler can run only once this
    // coroutine suspends, and by then the wait it cancels has begun. The cancellation comes back
    // as an error code, which is dropped, and the loop tests the outcome again.
    while (!pending->outcome) {
      asio::error_code ignored;
      co_await pending->timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }
    co_return std::move(*pending->outcome);
  }

  asio::awaitable<Response> answer_bridge(const std::string& body) {
    auto call = read_bridge_message(body);
    // Failures inside the bridge are sent with status 200 and an "error" member; other statuses
    // come from the checks made before the message is read.
    if (!call) co_return Response{200, "application/json", to_compact_json(Json{{"error", call.error()}})};
    if (const auto* open = std::get_if<BridgeOpen>(&*call)) {
      // The hook runs right here on the server's thread, so other connections wait until it
      // returns.
      Status opened = is_outside_address(open->url)
                          ? hooks.open_outside(open->url)
                          : fail("only http, https, mailto and tel addresses are opened outside the window");
      const Json answer = opened ? Json{{"ok", nullptr}} : Json{{"error", opened.error()}};
      co_return Response{200, "application/json", to_compact_json(answer)};
    }
    const CommandOutcome outcome = co_await run_command(std::get<BridgeInvoke>(*call));
    co_return Response{200, "application/json", to_compact_json(bridge_answer(outcome))};
  }

  Response answer_asset(const ServeAsset& asset) {
    const auto bytes = files(asset.path);
    if (!bytes) return refusal(404, "not part of the page");
    return Response{200, content_type_of(asset.path), std::string(*bytes), asset.head_only};
  }

  asio::awaitable<Response> answer(tcp::socket& socket, asio::streambuf& buffer, size_t head_length) {
    // head_length includes the closing blank line, whose four bytes are dropped. "GET / HTTP/1.1",
    // "Host: a" and the blank line make 27 bytes, of which 23 are parsed.
    const std::string head(asio::buffers_begin(buffer.data()), asio::buffers_begin(buffer.data()) + head_length - 4);
    // async_read_until may have read past the head; after this, the buffer starts with the body.
    buffer.consume(head_length);
    auto request = parse_request_head(head);
    if (!request) co_return refusal(400, request.error());
    const RequestDecision decision = decide_request(*request, origin);
    if (const auto* refused = std::get_if<Refuse>(&decision)) co_return refusal(refused->status, refused->reason);
    if (const auto* asset = std::get_if<ServeAsset>(&decision)) co_return answer_asset(*asset);
    const auto length = declared_body_length(*request);
    if (!length) co_return refusal(413, length.error());
    // Only the part not yet buffered is read: with 100 bytes declared and 30 present, 70 more are
    // awaited. Extra buffered bytes are ignored.
    if (buffer.size() < *length)
      co_await asio::async_read(socket, buffer, asio::transfer_exactly(*length - buffer.size()), asio::use_awaitable);
    const std::string body(asio::buffers_begin(buffer.data()), asio::buffers_begin(buffer.data()) + *length);
    co_return co_await answer_bridge(body);
  }

  asio::awaitable<void> serve(tcp::socket socket) {
    try {
      // The cap bounds what one connection can hold in memory; a head that has not ended by then
      // makes the read throw.
      asio::streambuf buffer(kMaxHeadBytes + kMaxBodyBytes);
      const size_t head_length = co_await asio::async_read_until(socket, buffer, "\r\n\r\n", asio::use_awaitable);
      const Response response = co_await answer(socket, buffer, head_length);
      // The rendered text is a temporary that lives until this whole co_await expression ends,
      // which covers the write.
      co_await asio::async_write(socket, asio::buffer(render(response)), asio::use_awaitable);
      asio::error_code ignored;
      socket.shutdown(tcp::socket::shutdown_both, ignored);
    } catch (const std::exception&) {
      // The client went away or sent more than a request may hold; nothing to answer.
    }
  }

  asio::awaitable<void> accept_loop() {
    while (true) {
      asio::error_code error;
      tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, error));
      if (error == asio::error::operation_aborted || !acceptor.is_open()) co_return;
      // Each connection runs detached, so a slow client does not hold up the next accept.
      if (!error) asio::co_spawn(io, serve(std::move(socket)), asio::detached);
    }
  }
};

PageServer::PageServer(PageFiles files, std::string secret, PageServerHooks hooks) : impl_(std::make_unique<Impl>()) {
  impl_->files = std::move(files);
  impl_->origin.secret = std::move(secret);
  impl_->hooks = std::move(hooks);
}

PageServer::~PageServer() { stop(); }

Result<std::uint16_t> PageServer::start() {
  asio::error_code error;
  // Port 0 asks the system for a free port, which is read back once the acceptor listens.
  const tcp::endpoint loopback(asio::ip::make_address_v4("127.0.0.1"), 0);
  impl_->acceptor.open(loopback.protocol(), error);
  if (!error) impl_->acceptor.bind(loopback, error);
  if (!error) impl_->acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) return fail("the page server could not listen on 127.0.0.1: " + error.message());
  // Written before the thread exists, because decide_request reads it there without a lock.
  impl_->origin.port = impl_->acceptor.local_endpoint().port();
  // Queued before run is called: an io_context without work would return from run at once and end
  // the thread.
  asio::co_spawn(impl_->io, impl_->accept_loop(), asio::detached);
  impl_->thread = std::thread([this] { impl_->io.run(); });
  return impl_->origin.port;
}

void PageServer::stop() {
  // Nothing to do if never started or already stopped, which lets the destructor call this after
  // an explicit stop.
  if (!impl_->thread.joinable()) return;
  // run returns without waiting for open connections. The acceptor is closed only after the join,
  // since it must not be used from two threads at once.
  impl_->io.stop();
  impl_->thread.join();
  asio::error_code ignored;
  impl_->acceptor.close(ignored);
}

}  // namespace quillon::desktop
