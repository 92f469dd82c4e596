/*
 * Registers two commands under their names and argument names; both handlers ignore what they are
 * given and answer at once with not_ready, so no network work starts here.
 */
#include "localvpn/commands.h"

#include "app/pending.h"

namespace quillon {

void register_localvpn_commands(CommandTable& table) {
  table.add_task<>("detect_local_vpn", {}, [](AppContext&) -> asio::awaitable<Result<Json>> {
    co_return not_ready("detect_local_vpn");
  });
  table.add_task<std::string, std::uint16_t>(
      "probe_server_port", {"host", "port"},
      [](AppContext&, std::string, std::uint16_t) -> asio::awaitable<Result<Json>> {
        co_return not_ready("probe_server_port");
      });
}

}  // namespace quillon
