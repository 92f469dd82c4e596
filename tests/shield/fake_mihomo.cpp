// A stand-in for the proxy core, driven by its environment:
//   FAKE_MIHOMO_MODE       listen | listen_after=MS | exit=CODE | signal=N | never
//   FAKE_MIHOMO_LOG_LINES  lines printed first, alternately to stdout and stderr ("log line 1", …)
//   FAKE_MIHOMO_PID_FILE   where to write its process id
//   FAKE_MIHOMO_ARGS_FILE  where to write its arguments, one a line
//   FAKE_MIHOMO_PORT       the port to listen on (17890 unless set)
//   FAKE_MIHOMO_IGNORE_TERM=1  ignore SIGTERM
// It only ever listens on 127.0.0.1.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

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
  const int server = ::socket(AF_INET, SOCK_STREAM, 0);
  const int yes = 1;
  ::setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(server, 16) != 0) {
    std::perror("fake mihomo: listen");
    std::exit(42);
  }
  for (;;) {
    const int client = ::accept(server, nullptr, nullptr);
    if (client >= 0) ::close(client);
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
  for (;;) ::pause();  // never: runs without listening until it is ended
}
