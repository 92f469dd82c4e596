#pragma once
// The environment the user's session hands to programs started from now on: terminals opened
// later, and what they start. Linux: the systemd user manager's environment and the D-Bus
// activation environment where a session bus exists, and a file of quillon's own in
// ~/.config/environment.d/ for later log-ins. Windows: the user environment (HKCU\Environment),
// announced to running programs with the WM_SETTINGCHANGE "Environment" broadcast.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace quillon::platform {

// A value as it is stored: its text and, on Windows, its registry type (REG_SZ, REG_EXPAND_SZ),
// which a write keeps. 0 where the platform has no types.
struct SessionValue {
  std::string text;
  std::uint32_t kind = 0;
  bool operator==(const SessionValue&) const = default;
};

constexpr auto json_fields(std::type_identity<SessionValue>) {
  return std::tuple{required("text", &SessionValue::text), field("kind", &SessionValue::kind)};
}

class SessionEnvironment {
 public:
  virtual ~SessionEnvironment() = default;
  // The value programs started now would get, none when it is not set. Fails with the system's
  // text when the environment cannot be read.
  virtual Result<std::optional<SessionValue>> read(std::string_view name) = 0;
  // Our value, for the session and (Linux) for later log-ins.
  virtual Status write(std::string_view name, const SessionValue& value) = 0;
  // The user's own earlier value back in the session; quillon's own record of the name goes.
  virtual Status put_back(std::string_view name, const SessionValue& earlier) = 0;
  virtual Status remove(std::string_view name) = 0;
  // Tells running programs the environment changed (Windows); nothing to do elsewhere.
  virtual Status announce() = 0;
};

// The real session environment of this process's user, for the life of the process.
SessionEnvironment& user_session_environment();

}  // namespace quillon::platform
