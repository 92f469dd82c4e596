#include "tests/support/testhost/counted_seams.h"

namespace quillon::tests {

std::optional<platform::SavedSystemProxy> CountedSystemProxy::read() {
  return calls_.run("system_proxy.read", [&] { return inner_.read(); });
}

Status CountedSystemProxy::write(std::uint32_t enable, std::string_view server, std::string_view override_list) {
  const std::string name = "system_proxy.write " + std::to_string(enable) + " " + std::string(server);
  return calls_.run(name, [&] { return inner_.write(enable, server, override_list); });
}

Status CountedSystemProxy::remove(const std::vector<std::string>& names) {
  return calls_.run("system_proxy.remove", [&] { return inner_.remove(names); });
}

std::optional<std::string> CountedTimeZone::read() {
  return calls_.run("time_zone.read", [&] { return inner_.read(); });
}

Status CountedTimeZone::set(std::string_view zone) {
  return calls_.run("time_zone.set " + std::string(zone), [&] { return inner_.set(zone); });
}

std::optional<std::string> CountedPolicyStore::read(const platform::PolicyBrowser& browser) {
  return calls_.run("policies.read " + browser.name, [&] { return inner_.read(browser); });
}

platform::PolicyWriteStatus CountedPolicyStore::write(const platform::PolicyBrowser& browser, std::string_view value) {
  return calls_.run("policies.write " + browser.name, [&] { return inner_.write(browser, value); });
}

Status CountedPolicyStore::remove(const platform::PolicyBrowser& browser) {
  return calls_.run("policies.remove " + browser.name, [&] { return inner_.remove(browser); });
}

}  // namespace quillon::tests
