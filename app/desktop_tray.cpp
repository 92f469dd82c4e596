/*
 * Works out the shield's state, redraws the tray when it differs from shown_, and runs the tray's
 * own commands through the dispatcher. shown_ is used without a lock, so it is touched only on the
 * event loop; replies from other threads reach it through shell_.post.
 */
#include "app/desktop_tray.h"

#include "app/desktop_app.h"
#include "core/dispatcher.h"
#include "shield/left_behind.h"

namespace quillon {

TrayShieldState DesktopTray::state_now() {
  const ShieldStatus status = compute_shield_status(ctx_);
  // The search for leftovers is skipped while the shield is active, since tray_state_of would
  // ignore its answer.
  return tray_state_of(status, !status.shield_active && find_left_behind(ctx_).has_value());
}

Status DesktopTray::build() {
  const TrayShieldState state = state_now();
  if (auto built = shell_.build_tray(tray_config(state)); !built) return built;
  // Set only after a successful build; while it is empty, refresh does nothing.
  shown_ = state;
  return {};
}

void DesktopTray::refresh() {
  if (!shown_ || ctx_.state.exit_requested.load()) return;
  const TrayShieldState state = state_now();
  if (state == *shown_) return;
  shown_ = state;
  shell_.update_tray(tray_config(state));
}

void DesktopTray::refresh_soon() {
  shell_.post([this] { refresh(); });
}

bool DesktopTray::on_menu(std::string_view entry_id) {
  if (entry_id == kTrayMenuSwitch) {
    // Uses the state last shown, so the click does what the entry's words said. Both off and
    // left_behind start the shield.
    run(shown_ == TrayShieldState::on ? "stop_shield" : "start_shield");
  } else if (entry_id == kTrayMenuRestore) {
    run("emergency_restore_network");
  } else {
    return false;
  }
  return true;
}

// The answer comes on a thread of the runtime; the page reads a failure when it is next shown.
void DesktopTray::run(std::string_view command) {
  dispatch(table_, ctx_, command, Json::object(), [this](const CommandOutcome& outcome) {
    if (outcome.kind != CommandOutcome::Kind::ok) {
      // Stored before the window is asked for, so the page finds the text when it appears.
      if (auto failure = ctx_.state.tray_failure.lock()) **failure = outcome.text;
      shell_.post([this] {
        if (ctx_.state.exit_requested.load()) return;
        show_main_window(shell_);
      });
    }
    refresh_soon();
  });
}

}  // namespace quillon
