#pragma once
// The one piece of mutable state that every command and hook shares. Each value is guarded on its
// own; no code path holds two of those locks at once, and none is held across a wait. The host
// lock is the one lock held across waits: around every change of the user's host.

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "core/core_download_progress.h"
#include "core/guarded.h"
#include "core/host_lock.h"
#include "core/work_cancellation.h"
#include "platform/child_process.h"
#include "profile/records.h"

namespace quillon {

inline constexpr std::string_view kInitialLastMessage = "填写静态 ISP 即可一键开启防泄漏护盾";

struct AppRuntimeState {
  // The shield's last status sentence.
  Guarded<std::string> last_message{std::string(kInitialLastMessage)};
  // What did not work in the shield's last start, stop, emergency restore or clear, each as the
  // user's sentence; the operation itself finished.
  Guarded<std::vector<std::string>> shield_problems;
  // Set by a start whose proof of the chain (local VPN, the ISP's login, the ISP) failed; its
  // sentence is among the problems. Cleared with them.
  std::atomic<bool> chain_broken{false};
  // The one proxy-core process started by the shield; empty when the core is not running.
  Guarded<platform::ProcessHandle> mihomo_process;
  // The routing mode in force; starts as rule at every program start.
  Guarded<RoutingMode> routing_mode{RoutingMode::rule};
  // Set once the user or the system asked the program to end; only goes from false to true.
  std::atomic<bool> exit_requested{false};
  // Set by the exit cleanup: from then on no start takes the system proxy over.
  std::atomic<bool> host_released{false};
  // Serialises every change of the host and every profile write, in the order they were asked for.
  HostLock host_lock;
  // Shield starts in flight or in line, cancelled by a stop, an emergency restore, a profile
  // clear or the exit.
  WorkCancellation shield_work;
  // Environment guard applies in flight or in line, cancelled by the guard's restore, an
  // emergency restore or the exit.
  WorkCancellation guard_work;
  // The download of the proxy core and its geodata, and the cancel of one in flight.
  Guarded<CoreDownloadProgress> core_download;
  WorkCancellation core_download_work;
  // Why the last switch from the tray failed, until the page has shown it; empty for none.
  Guarded<std::string> tray_failure;
};

}  // namespace quillon
