#pragma once
// The one piece of mutable state that every command and hook shares. Each member is guarded on
// its own; no code path holds two of these locks at once, and none is held across a wait.

#include <atomic>
#include <string>
#include <string_view>

#include "core/guarded.h"
#include "core/shield_lock.h"
#include "platform/child_process.h"
#include "profile/records.h"

namespace quillon {

inline constexpr std::string_view kInitialLastMessage = "填写静态 ISP 即可一键开启防泄漏护盾";

struct AppRuntimeState {
  // The shield's last status sentence.
  Guarded<std::string> last_message{std::string(kInitialLastMessage)};
  // The one proxy-core process started by the shield; empty when the core is not running.
  Guarded<platform::ProcessHandle> mihomo_process;
  // The routing mode in force; starts as rule at every program start.
  Guarded<RoutingMode> routing_mode{RoutingMode::rule};
  // Set once the user or the system asked the program to end; only goes from false to true.
  std::atomic<bool> exit_requested{false};
  // Serialises the commands that change the shield's host effects (start, stop, emergency
  // restore, profile clear, exit cleanup).
  ShieldLock shield_lock;
};

}  // namespace quillon
