// A stand-in for the proxy core, driven by its environment:
//   FAKE_MIHOMO_MODE       listen | listen_after=MS | exit=CODE | signal=N | never
//   FAKE_MIHOMO_LOG_LINES  lines printed first, alternately to stdout and stderr ("log line 1", …)
//   FAKE_MIHOMO_PID_FILE   where to write its process id
//   FAKE_MIHOMO_ARGS_FILE  where to write its arguments, one a line
//   FAKE_MIHOMO_PORT       the port to listen on (17890 unless set)
//   FAKE_MIHOMO_IGNORE_TERM=1  ignore SIGTERM
// It only ever listens on 127.0.0.1. Built for Linux and for Windows (as mihomo.exe under Wine).
#include <signal.h>
#include <unistd.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

namespace {

std::string env(const char* name, const char* fallback = "") {
  const char* value = std::getenv(name);
  return value ? value : fallback;
}

int number_after(const std::string& mode, const std::string& prefix) { return std::atoi(mode.c_str() + prefix.size()); }

[[noreturn]] void listen_forever(int port) {
  asio::io_context io;
  asio::ip::tcp::acceptor server(io);
  const asio::ip::tcp::endpoint address(asio::ip::address_v4::loopback(), static_cast<unsigned short>(port));
  asio::error_code error;
  server.open(address.protocol(), error);
  if (!error) server.set_option(asio::socket_base::reuse_address(true), error);
  if (!error) server.bind(address, error);
  if (!error) server.listen(16, error);
  if (error) {
    std::cerr << "fake mihomo: listen: " << error.message() << std::endl;
    std::exit(42);
  }
  // Under Wine a socket's owner is known only once the program itself has used it (bind and listen
  // run in Wine's server); a real server sets options on its sockets too.
  asio::error_code ignored;
  server.set_option(asio::ip::tcp::no_delay(true), ignored);
  for (;;) {
    asio::ip::tcp::socket client(io);
    server.accept(client, error);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (env("FAKE_MIHOMO_IGNORE_TERM") == "1") ::signal(SIGTERM, SIG_IGN);
  if (const std::string file = env("FAKE_MIHOMO_PID_FILE"); !file.empty()) std::ofstream(file) << ::getpid();
  if (const std::string file = env("FAKE_MIHOMO_ARGS_FILE"); !file.empty()) {
    std::ofstream out(file);
    for (int i = 1; i < argc; ++i) out << argv[i] << "\n";
  }
  const int lines = std::atoi(env("FAKE_MIHOMO_LOG_LINES", "0").c_str());
  for (int i = 1; i <= lines; ++i) (i % 2 ? std::cout : std::cerr) << "log line " << i << std::endl;

  const std::string mode = env("FAKE_MIHOMO_MODE", "listen");
  const int port = std::atoi(env("FAKE_MIHOMO_PORT", "17890").c_str());
  if (mode == "listen") listen_forever(port);
  if (mode.rfind("listen_after=", 0) == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(number_after(mode, "listen_after=")));
    listen_forever(port);
  }
  if (mode.rfind("exit=", 0) == 0) return number_after(mode, "exit=");
  if (mode.rfind("signal=", 0) == 0) ::raise(number_after(mode, "signal="));
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));  // never: runs without listening until it is ended
}
