/*
 * Launches the real proxy programs on loopback ports, each constructor returning only once its
 * port accepts connections.
 */
#include "tests/support/testhost/loopback_proxies.h"

#include <stdexcept>

namespace quillon::tests {

NoProxyEnvironment::NoProxyEnvironment() {
  // Each ScopedEnv holds the old value and restores it when the vector is destroyed.
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                           "no_proxy", "NO_PROXY", "REQUEST_METHOD"})
    cleared_.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
}

TinyProxy::TinyProxy(std::uint16_t port, std::string outgoing)
    : port_(port ? port : free_loopback_port()), outgoing_(std::move(outgoing)) {
  // The configuration must exist before the program starts. dir_ is declared before process_, so
  // the proxy is ended before its folder is removed.
  const auto config = dir_.path() / "tinyproxy.conf";
  write_file(config, "Port " + std::to_string(port_) + "\nListen 127.0.0.1\nBind " + outgoing_ +
                         "\nTimeout 30\nAllow 127.0.0.1\nMaxClients 20\nLogLevel Warning\n");
  // The -d option keeps tinyproxy in the foreground, so the helper owns the serving process
  // itself.
  process_ = std::make_unique<HelperProcess>(std::vector<std::string>{"tinyproxy", "-d", "-c", config.string()},
                                             dir_.path() / "tinyproxy.log");
  // On a throw the members already built are destroyed, which ends the process.
  if (!wait_for_port(port_)) throw std::runtime_error("tinyproxy did not come up on port " + std::to_string(port_));
}

MicroSocks::MicroSocks(std::uint16_t port, std::string outgoing)
    : port_(port ? port : free_loopback_port()), outgoing_(std::move(outgoing)) {
  // No log path is given, so the output is discarded; -b sets the address for outgoing
  // connections.
  process_ = std::make_unique<HelperProcess>(
      std::vector<std::string>{"microsocks", "-i", "127.0.0.1", "-p", std::to_string(port_), "-b", outgoing_});
  if (!wait_for_port(port_)) throw std::runtime_error("microsocks did not come up on port " + std::to_string(port_));
}

}  // namespace quillon::tests
