// The command dispatcher's decoding of a call's arguments (core/command_table.h, core/dispatcher.h).
// The first input byte picks a command; the rest is the JSON text of its arguments.
//   - Every command of the program's table binds any argument object without throwing, and an
//     unknown key changes nothing. Binding only decodes: no handler runs here.
//   - Commands with the program's argument types and handlers that answer what they received:
//     a call is either rejected with a sentence naming the command, or it runs; what it received,
//     sent again as the arguments, is received the same.
#include <string>

#include "app/commands/commands.h"
#include "core/dispatcher.h"
#include "fuzz/fuzz_expect.h"

namespace {

using namespace quillon;

// Echo commands with the argument types and keys of the program's own.
CommandTable echo_table() {
  CommandTable table;
  table.add_event_loop<std::string, std::uint16_t>(
      "probe_server_port", {"host", "port"}, [](AppContext&, std::string host, std::uint16_t port) -> Result<Json> {
        return Json{{"host", host}, {"port", port}};
      });
  table.add_event_loop<LocalVpnQuickSetupInput>("setup_local_vpn_isp", {"input"},
                                                [](AppContext&, LocalVpnQuickSetupInput input) -> Result<Json> {
                                                  return Json{{"input", input}};
                                                });
  table.add_event_loop<ServerProfile, RoutingMode>(
      "preview_dry_run_bundle", {"profile", "mode"},
      [](AppContext&, ServerProfile profile, RoutingMode mode) -> Result<Json> {
        return Json{{"profile", profile}, {"mode", mode}};
      });
  table.add_event_loop<std::optional<IspLandingConfig>>(
      "update_isp_landing", {"ispLanding"}, [](AppContext&, std::optional<IspLandingConfig> landing) -> Result<Json> {
        return Json{{"ispLanding", landing ? Json(*landing) : Json(nullptr)}};
      });
  table.add_event_loop<RoutingMode>("set_routing_mode", {"mode"}, [](AppContext&, RoutingMode mode) -> Result<Json> {
    return Json{{"mode", mode}};
  });
  return table;
}

struct Program {
  AppRuntimeState state;
  AsyncRuntime runtime{1, 1};
  Services services;
  AppContext ctx{state, runtime, services};
  CommandTable real = make_command_table();
  CommandTable echo = echo_table();
};

CommandOutcome call(Program& program, const std::string& name, const Json& args) {
  CommandOutcome outcome;
  bool settled = false;
  dispatch(program.echo, program.ctx, name, args, [&](CommandOutcome o) {
    outcome = std::move(o);
    settled = true;
  });
  FUZZ_EXPECT(settled);  // event-loop commands settle before dispatch returns
  return outcome;
}

void check_real_binding(const Program& program, const std::string& name, const Json& args) {
  const CommandTable::Entry* entry = program.real.find(name);
  FUZZ_EXPECT(entry != nullptr);
  const bool bound = entry->bind(args).has_value();
  Json more = args;
  more["zzUnknownKey"] = Json::array({1, "two"});
  FUZZ_EXPECT(entry->bind(more).has_value() == bound);
}

void check_echo(Program& program, const std::string& name, const Json& args) {
  const CommandOutcome first = call(program, name, args);
  if (first.kind == CommandOutcome::Kind::rejected) {
    FUZZ_EXPECT(first.text.find("`" + name + "`") != std::string::npos);
    return;
  }
  FUZZ_EXPECT(first.kind == CommandOutcome::Kind::ok);
  const CommandOutcome again = call(program, name, first.value);
  FUZZ_EXPECT(again.kind == CommandOutcome::Kind::ok);
  FUZZ_EXPECT(again.value == first.value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Program program;
  static const std::vector<std::string> names = program.echo.names();
  if (size == 0) return 0;
  const std::string& name = names[data[0] % names.size()];
  const Json args = parse_json_or_discarded(fuzz::text_of(data + 1, size - 1));
  if (args.is_discarded()) return 0;
  if (!args.is_object()) {
    FUZZ_EXPECT(call(program, name, args).kind == CommandOutcome::Kind::rejected);
    return 0;
  }
  check_real_binding(program, name, args);
  check_echo(program, name, args);
  return 0;
}
