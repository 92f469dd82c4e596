// The page server on loopback: real requests over TCP, answered from a small set of page files
// and a dispatcher that replies from another thread, as the program's does.
#include <gtest/gtest.h>

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "desktop/page_server.h"

namespace quillon::desktop {
namespace {

// Lives as long as the process, so the views that the lookup returns into it stay valid while the
// server writes them. The transparent comparator lets find take a string_view without building a
// string.
const std::map<std::string, std::string, std::less<>> kFiles{
    {"/index.html", "<!doctype html><title>quillon</title>"},
    {"/assets/index.js", "console.log(1)"},
};

// The status stays 0 when what came back does not start with an HTTP/1.1 status line.
struct Answer {
  int status = 0;
  std::string head;
  std::string body;
};

// Blocks the test's thread until the whole answer is in, so the server has to do its work on
// another thread.
Answer send_request(std::uint16_t port, const std::string& request) {
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.connect({asio::ip::make_address_v4("127.0.0.1"), port});
  asio::write(socket, asio::buffer(request));
  std::string text;
  asio::error_code error;
  // Reads until the connection ends, and that end arrives as an error, so the error is not
  // checked. A server that kept the connection open would leave the test hanging here.
  asio::read(socket, asio::dynamic_buffer(text), error);
  Answer answer;
  // The head is cut before the blank line, so its last field has no line break left; a search that
  // includes "\r\n" cannot find a field in that place.
  const size_t end = text.find("\r\n\r\n");
  answer.head = text.substr(0, end);
  answer.body = end == std::string::npos ? "" : text.substr(end + 4);
  // "HTTP/1.1 " is nine characters long, so the three status digits start at index 9.
  if (text.starts_with("HTTP/1.1 ")) answer.status = std::stoi(text.substr(9, 3));
  return answer;
}

// Starts a real server for each test, with hooks that record what reaches them. The hooks hold the
// fixture's address and run outside the test's thread, so whatever they record is shared under the
// mutex.
class PageServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto secret = make_launch_secret();
    ASSERT_TRUE(secret) << secret.error();
    secret_ = *secret;
    PageServerHooks hooks{
        .dispatch =
            [this](std::string_view command, const Json& args, CommandReply reply) {
              // Guards the list of calls and the list of threads alike. The new thread gets its
              // own copies of the command and arguments, because it may outlive this call and the
              // command arrives only as a view.
              std::lock_guard lock(mutex_);
              calls_.push_back(std::string(command) + " " + to_compact_json(args));
              // Answered from another thread, as the program's command runtime does.
              repliers_.emplace_back([command = std::string(command), args, reply = std::move(reply)] {
                if (command == "fails")
                  reply({CommandOutcome::Kind::failed, nullptr, "没有配置"});
                else
                  reply({CommandOutcome::Kind::ok, Json{{"echo", args}}, ""});
              });
            },
        .open_outside =
            [this](std::string_view url) {
              std::lock_guard lock(mutex_);
              opened_.emplace_back(url);
              return Status{};
            },
    };
    const auto lookup = [](std::string_view path) -> std::optional<std::string_view> {
      const auto found = kFiles.find(path);
      if (found == kFiles.end()) return std::nullopt;
      return std::string_view(found->second);
    };
    // Start comes after the hooks are in place and yields the port, which the requests need for
    // their address and their Host field.
    server_ = std::make_unique<PageServer>(lookup, secret_, std::move(hooks));
    auto port = server_->start();
    ASSERT_TRUE(port) << port.error();
    port_ = *port;
  }

  // The server goes first, so that no further call can add a thread while the list is walked. Each
  // thread must then be joined, since destroying a joinable std::thread ends the process.
  void TearDown() override {
    server_.reset();
    for (std::thread& replier : repliers_) replier.join();
  }

  // Valid only once SetUp has stored the port; the server compares the port in Host with its own.
  std::string host() const { return "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n"; }
  // The length is counted in bytes, which is what Content-Length means, and not in characters.
  std::string bridge_call(const std::string& body, const std::string& secret) const {
    return "POST /bridge HTTP/1.1\r\n" + host() + "X-Quillon-Secret: " + secret +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }

  std::string secret_;
  std::uint16_t port_ = 0;
  // Members are destroyed in reverse order, so by itself the server would outlive the mutex and
  // lists its hooks use. TearDown prevents that by resetting it early.
  std::unique_ptr<PageServer> server_;
  std::mutex mutex_;
  std::vector<std::string> calls_;
  std::vector<std::string> opened_;
  std::vector<std::thread> repliers_;
};

TEST_F(PageServerTest, SecretIsFreshAndLongEnough) {
  const auto other = make_launch_secret();
  ASSERT_TRUE(other);
  EXPECT_EQ(secret_.size(), 64u);  // 256 bits as hex
  EXPECT_NE(*other, secret_);
  EXPECT_EQ(secret_.find_first_not_of("0123456789abcdef"), std::string::npos);
}

// A refused path gets the same 404 and text as a missing file, and refusals are marked no-store
// just like the page's files.
TEST_F(PageServerTest, ServesThePageFilesWithTheirTypes) {
  struct Case {
    std::string target;
    int status;
    std::string type;
    std::string body;
  };
  const Case cases[] = {
      {"/", 200, "text/html; charset=utf-8", kFiles.at("/index.html")},
      {"/assets/index.js", 200, "text/javascript; charset=utf-8", kFiles.at("/assets/index.js")},
      {"/assets/missing.js", 404, "text/plain; charset=utf-8", "not part of the page\n"},
      {"/../index.html", 404, "text/plain; charset=utf-8", "not part of the page\n"},
  };
  for (const Case& c : cases) {
    // host() ends its own line; the extra line break is the blank line that closes the head.
    const Answer answer = send_request(port_, "GET " + c.target + " HTTP/1.1\r\n" + host() + "\r\n");
    EXPECT_EQ(answer.status, c.status) << c.target;
    EXPECT_NE(answer.head.find("Content-Type: " + c.type + "\r\n"), std::string::npos) << answer.head;
    EXPECT_NE(answer.head.find("Cache-Control: no-store"), std::string::npos) << answer.head;
    EXPECT_EQ(answer.body, c.body) << c.target;
  }
}

// The body names a command, so the list of calls would show it if a request got through. The
// malformed head has no Host either, yet gets 400: parsing comes before the other checks. The last
// row declares 99,999,999 bytes and sends none, so 413 has to come from the declared length,
// without waiting for a body.
TEST_F(PageServerTest, RefusesForeignRequestsBeforeAnyCommandRuns) {
  const std::string body = R"({"kind":"invoke","command":"stop_shield"})";
  const std::string port = std::to_string(port_);
  struct Case {
    std::string name;
    std::string request;
    int status;
  };
  const Case cases[] = {
      {"no secret",
       "POST /bridge HTTP/1.1\r\n" + host() +
           "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
       403},
      {"wrong secret", bridge_call(body, std::string(64, '0')), 403},
      {"foreign host", "GET / HTTP/1.1\r\nHost: evil.example:" + port + "\r\n\r\n", 403},
      {"foreign origin", "GET / HTTP/1.1\r\n" + host() + "Origin: http://evil.example\r\n\r\n", 403},
      {"malformed head", "GET / HTTP/9\r\n\r\n", 400},
      {"body too long",
       "POST /bridge HTTP/1.1\r\n" + host() + "X-Quillon-Secret: " + secret_ +
           "\r\nContent-Type: application/json\r\nContent-Length: 99999999\r\n\r\n",
       413},
  };
  for (const Case& c : cases) EXPECT_EQ(send_request(port_, c.request).status, c.status) << c.name;
  std::lock_guard lock(mutex_);
  EXPECT_TRUE(calls_.empty());
}

// Once a request is accepted, a failed or invalid call still answers 200, and the error travels in
// the JSON body. Missing arguments reach the command as an empty object.
TEST_F(PageServerTest, BridgeRunsCommandsAndAnswersTheirOutcome) {
  struct Case {
    std::string body;
    std::string answer;
  };
  const Case cases[] = {
      {R"({"kind":"invoke","command":"get_shield_status","args":{"a":1}})", R"({"ok":{"echo":{"a":1}}})"},
      {R"({"kind":"invoke","command":"fails"})", R"({"error":"没有配置"})"},
      {R"({"kind":"invoke"})", R"({"error":"invalid bridge call: the command name is missing"})"},
      {R"({"kind":"open","url":"https://claude.ai/"})", R"({"ok":null})"},
      {R"({"kind":"open","url":"file:///C:/x"})",
       R"({"error":"only http, https, mailto and tel addresses are opened outside the window"})"},
  };
  for (const Case& c : cases) {
    const Answer answer = send_request(port_, bridge_call(c.body, secret_));
    EXPECT_EQ(answer.status, 200) << c.body;
    EXPECT_EQ(answer.body, c.answer) << c.body;
  }
  std::lock_guard lock(mutex_);
  // Five requests leave two commands and one opened address: the call without a name and the file
  // address are turned down before they reach a hook. The order is certain because each request
  // waits for its answer.
  EXPECT_EQ(calls_, (std::vector<std::string>{R"(get_shield_status {"a":1})", "fails {}"}));
  EXPECT_EQ(opened_, (std::vector<std::string>{"https://claude.ai/"}));
}

// TearDown later destroys this already stopped server, so stopping must leave it fit for
// destruction.
TEST_F(PageServerTest, StopClosesTheListener) {
  server_->stop();
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  asio::error_code error;
  socket.connect({asio::ip::make_address_v4("127.0.0.1"), port_}, error);
  EXPECT_TRUE(error);
}

}  // namespace
}  // namespace quillon::desktop
