/*
 * Wraps four host interfaces so that their calls go through a SeamCalls under a readable name,
 * with the real call handed over as a lambda. The inner object's answer comes back unchanged. The
 * lambdas capture arguments by reference, so they must run before run() returns. Names start with
 * the interface and operation, then add the argument that tells similar calls apart.
 */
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
  // The name carries the browser but not the policy value, so two writes of different values to
  // one browser look alike by name.
  return calls_.run("policies.write " + browser.name, [&] { return inner_.write(browser, value); });
}

Status CountedPolicyStore::remove(const platform::PolicyBrowser& browser) {
  return calls_.run("policies.remove " + browser.name, [&] { return inner_.remove(browser); });
}

// The optional inside the Result keeps a variable that is not set apart from a read that failed.
Result<std::optional<platform::SessionValue>> CountedSessionEnvironment::read(std::string_view name) {
  return calls_.run("session_env.read " + std::string(name), [&] { return inner_.read(name); });
}

Status CountedSessionEnvironment::write(std::string_view name, const platform::SessionValue& value) {
  return calls_.run("session_env.write " + std::string(name), [&] { return inner_.write(name, value); });
}

Status CountedSessionEnvironment::put_back(std::string_view name, const platform::SessionValue& earlier) {
  // Named apart from session_env.write, so restoring an earlier value can be told from setting a
  // new one.
  return calls_.run("session_env.put_back " + std::string(name), [&] { return inner_.put_back(name, earlier); });
}

Status CountedSessionEnvironment::remove(std::string_view name) {
  return calls_.run("session_env.remove " + std::string(name), [&] { return inner_.remove(name); });
}

Status CountedSessionEnvironment::announce() {
  return calls_.run("session_env.announce", [&] { return inner_.announce(); });
}

}  // namespace quillon::tests
