#pragma once
// The host seams of the test host, each call numbered by one SeamCalls (so a test can end the
// process just before or after any one of them). Calls that only answer from a fixed table (the
// browser list, a zone's platform name) touch nothing and are passed on unnumbered.

#include "platform/browser_policy_store.h"
#include "platform/session_environment.h"
#include "platform/system_proxy_settings.h"
#include "platform/time_zone_settings.h"
#include "tests/support/testhost/seam_calls.h"

namespace quillon::tests {

class CountedSystemProxy final : public platform::SystemProxySettings {
 public:
  CountedSystemProxy(platform::SystemProxySettings& inner, SeamCalls& calls) : inner_(inner), calls_(calls) {}
  std::optional<platform::SavedSystemProxy> read() override;
  Status write(std::uint32_t enable, std::string_view server, std::string_view override_list) override;
  Status remove(const std::vector<std::string>& names) override;

 private:
  platform::SystemProxySettings& inner_;
  SeamCalls& calls_;
};

class CountedTimeZone final : public platform::TimeZoneSettings {
 public:
  CountedTimeZone(platform::TimeZoneSettings& inner, SeamCalls& calls) : inner_(inner), calls_(calls) {}
  std::optional<std::string> read() override;
  Status set(std::string_view zone) override;
  std::string zone_name_for_iana(std::string_view iana) override { return inner_.zone_name_for_iana(iana); }

 private:
  platform::TimeZoneSettings& inner_;
  SeamCalls& calls_;
};

class CountedPolicyStore final : public platform::BrowserPolicyStore {
 public:
  CountedPolicyStore(platform::BrowserPolicyStore& inner, SeamCalls& calls) : inner_(inner), calls_(calls) {}
  std::vector<platform::PolicyBrowser> browsers() override { return inner_.browsers(); }
  std::optional<std::string> read(const platform::PolicyBrowser& browser) override;
  platform::PolicyWriteStatus write(const platform::PolicyBrowser& browser, std::string_view value) override;
  Status remove(const platform::PolicyBrowser& browser) override;

 private:
  platform::BrowserPolicyStore& inner_;
  SeamCalls& calls_;
};

class CountedSessionEnvironment final : public platform::SessionEnvironment {
 public:
  CountedSessionEnvironment(platform::SessionEnvironment& inner, SeamCalls& calls) : inner_(inner), calls_(calls) {}
  Result<std::optional<platform::SessionValue>> read(std::string_view name) override;
  Status write(std::string_view name, const platform::SessionValue& value) override;
  Status put_back(std::string_view name, const platform::SessionValue& earlier) override;
  Status remove(std::string_view name) override;
  Status announce() override;

 private:
  platform::SessionEnvironment& inner_;
  SeamCalls& calls_;
};

}  // namespace quillon::tests
