/*
 * Decides whether a takeover was left on the host, going from flags already in memory to the
 * stored backup and finally a real connection attempt. Any sign of a running core or of a change
 * under way ends the search with none.
 */
#include "shield/left_behind.h"

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "core/safe_mode.h"
#include "hostnet/system_proxy.h"
#include "profile/store.h"
#include "shield/shield_status.h"

namespace quillon {
namespace {

// A connection to loopback is answered or refused at once.
bool something_listens_on_mixed_port() {
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  // The overload with an error code keeps a refused connection from throwing; every error counts
  // as nobody listening.
  asio::error_code error;
  socket.connect({asio::ip::make_address_v4("127.0.0.1"), kMixedPort}, error);
  return !error;
}

}  // namespace

std::optional<LeftBehind> find_left_behind(AppContext& ctx) {
  if (is_safe_mode() || ctx.state.host_lock.held()) return std::nullopt;
  if (compute_shield_status(ctx).mihomo_running) return std::nullopt;
  LeftBehind found;
  found.system_proxy = ctx.services.system_proxy && is_local_proxy_active(*ctx.services.system_proxy, kMixedPort);
  found.proxy_backup = load_system_proxy_backup(runtime_dir()).has_value();
  if (!found.system_proxy && !found.proxy_backup) return std::nullopt;
  if (something_listens_on_mixed_port()) return std::nullopt;
  return found;
}

}  // namespace quillon
