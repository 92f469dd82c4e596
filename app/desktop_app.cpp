/*
 * Assembles the desktop program and decides what window, tray and exit events do. run_desktop owns
 * the state, runtime, command table and tray, and gives the shell hooks that refer to them while
 * its loop runs. The exit_requested flag ties the handlers together: until it is set, closing the
 * main window only hides it. Several exit paths call exit_cleanup, so it has to bear being called
 * more than once.
 */
#include "app/desktop_app.h"

#include <iostream>

#include "app/commands/commands.h"
#include "app/desktop_tray.h"
#include "core/dispatcher.h"
#include "shield/exit_cleanup.h"

namespace quillon {

desktop::DesktopConfig desktop_config() {
  return {
      .application_id = std::string(kApplicationId),
      .main_window = {.label = std::string(kMainWindowLabel),
                      .title = "quillon",
                      .width = 1060,
                      .height = 740,
                      .min_width = 920,
                      .min_height = 620},
  };
}

void show_main_window(desktop::WindowShell& shell) {
  if (shell.has_window(kMainWindowLabel)) shell.present(kMainWindowLabel);
}

bool on_close_requested(AppContext& ctx, std::string_view label) {
  // With no exit requested, closing "main" hides it and answers false; other windows, such as the
  // IP check, close normally.
  if (label != kMainWindowLabel || ctx.state.exit_requested.load()) return true;
  if (ctx.services.window) ctx.services.window->hide(label);
  return false;
}

void on_exit_requested(AppContext& ctx) {
  // Set before the cleanup, so tray refreshes stop and the main window may close while the network
  // is being put back.
  ctx.state.exit_requested.store(true);
  exit_cleanup(ctx);
}

void on_exit(AppContext& ctx) { exit_cleanup(ctx); }

void on_tray_menu(AppContext& ctx, std::string_view entry_id) {
  if (entry_id == kTrayMenuShow) {
    if (ctx.services.window) show_main_window(*ctx.services.window);
  } else if (entry_id == kTrayMenuQuit) {
    // The same order as on_exit_requested, with the shell told to end only after the cleanup has
    // returned. Entry ids not named here are ignored.
    ctx.state.exit_requested.store(true);
    exit_cleanup(ctx);
    if (ctx.services.window) ctx.services.window->exit(0);
  }
}

void on_tray_activated(AppContext& ctx) {
  if (ctx.services.window) show_main_window(*ctx.services.window);
}

void on_second_instance(AppContext& ctx) {
  if (ctx.services.window) show_main_window(*ctx.services.window);
}

int run_desktop(desktop::DesktopShell& shell, Services services) {
  // ctx refers to this local services object, so the window commands find the shell through it.
  services.window = &shell;
  AppRuntimeState state;
  AsyncRuntime runtime;
  AppContext ctx{state, runtime, services};
  const CommandTable table = make_command_table();
  DesktopTray tray(shell, ctx, table);

  desktop::DesktopHooks hooks{
      .setup = [&tray] { return tray.build(); },
      .close_requested = [&ctx](std::string_view label) { return on_close_requested(ctx, label); },
      .exit_requested = [&ctx] { on_exit_requested(ctx); },
      .exited = [&ctx] { on_exit(ctx); },
      .second_instance = [&ctx] { on_second_instance(ctx); },
      .tray_menu =
          [&ctx, &tray](std::string_view entry_id) {
            // The tray takes its switch and restore entries first; the rest, such as show and
            // quit, fall through.
            if (!tray.on_menu(entry_id)) on_tray_menu(ctx, entry_id);
          },
      .tray_activated = [&ctx] { on_tray_activated(ctx); },
      // Any command may change what the tray shows; it is looked at again after each answer.
      .dispatch =
          [&table, &ctx, &tray](std::string_view command, const Json& args, CommandReply reply) {
            dispatch(table, ctx, command, args, [&tray, reply = std::move(reply)](CommandOutcome outcome) {
              // The caller is answered first; the refresh is only posted, so it does not delay the
              // reply.
              reply(std::move(outcome));
              tray.refresh_soon();
            });
          },
  };
  const Result<int> code = shell.run(desktop_config(), std::move(hooks));
  // Stopped before the locals above are destroyed, because commands on the runtime hold references
  // to ctx, table and tray. This happens for a failed run too.
  runtime.shutdown();
  if (!code) {
    std::cerr << "error while building quillon application: " << code.error() << std::endl;
    return 1;
  }
  return *code;
}

}  // namespace quillon
