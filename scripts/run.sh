#!/usr/bin/env bash
# Installs what quillon needs, builds it, installs its desktop entry and icon, and starts it.
#   scripts/run.sh            the desktop program, on the user's display; on a machine without one
#                             (no $DISPLAY or $WAYLAND_DISPLAY) on a virtual display, with a
#                             screenshot of the window once the page has started
#   scripts/run.sh ARGS...    the program with these arguments (--help, invoke, rpc)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
# On a display the program as it ships; without one a build with the test hooks, whose start-up
# record tells when the page is ready for the screenshot.
preset=release
if [ $# -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then preset=dev; fi
cmake --preset "$preset"
cmake --build --preset "$preset" --target quillon
program="$root/build/$preset/app/quillon"

install_desktop_entry() {
  local share="${XDG_DATA_HOME:-$HOME/.local/share}"
  [ "$(id -u)" = 0 ] && share=/usr/local/share
  install -d "$share/applications" "$share/icons/hicolor/scalable/apps"
  install -m 0644 resources/quillon.svg "$share/icons/hicolor/scalable/apps/quillon.svg"
  local exec_path
  exec_path=$(printf '%s' "$program" | sed -e 's/[\\"`$]/\\\\&/g' -e 's/[|&]/\\&/g')
  sed "s|@QUILLON_EXEC@|\"$exec_path\"|" resources/io.quillon.Shield.desktop.in >"$share/applications/io.quillon.Shield.desktop"
  chmod 0644 "$share/applications/io.quillon.Shield.desktop"
  command -v update-desktop-database >/dev/null && update-desktop-database -q "$share/applications" || true
  command -v gtk-update-icon-cache >/dev/null && gtk-update-icon-cache -q -t "$share/icons/hicolor" || true
  echo "Desktop entry: $share/applications/io.quillon.Shield.desktop"
}

if [ $# -gt 0 ]; then
  exec "$program" "$@"
fi
install_desktop_entry
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$program"
fi

# No display: a virtual one, inside a session bus of its own.
shot="$root/build/$preset/quillon-window.png"
record="$(mktemp -t quillon-start.XXXXXX)"
export QUILLON_PROGRAM="$program" QUILLON_SHOT="$shot" QUILLON_RECORD="$record"
echo "No display found: starting quillon on a virtual display (Xvfb)."
exec dbus-run-session -- bash -c '
set -euo pipefail
Xvfb -displayfd 3 -screen 0 1280x860x24 -nolisten tcp 3>"$QUILLON_RECORD.display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s "$QUILLON_RECORD.display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$QUILLON_RECORD.display")" GDK_BACKEND=x11 WEBKIT_DISABLE_COMPOSITING_MODE=1
# The page reports its start through this record, so the screenshot waits for it.
QUILLON_SELFTEST_FILE="$QUILLON_RECORD" "$QUILLON_PROGRAM" &
program=$!
stop() {
  kill -TERM "$program" 2>/dev/null || true
  wait "$program" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  rm -f "$QUILLON_RECORD" "$QUILLON_RECORD.display"
}
trap stop EXIT
trap "exit 0" INT TERM
for _ in $(seq 600); do
  grep -q "\"event\":\"bridge\"" "$QUILLON_RECORD" 2>/dev/null && break
  kill -0 "$program" 2>/dev/null || { echo "quillon ended early" >&2; exit 1; }
  sleep 0.1
done
sleep 1  # let the page draw what its start brought
import -window root "$QUILLON_SHOT"
echo "quillon is running on the virtual display $DISPLAY; screenshot of the window: $QUILLON_SHOT"
if [ -t 0 ]; then
  echo "Press Ctrl-C to quit quillon (the network settings are put back)."
  wait "$program"
else
  echo "Not interactive: quitting quillon now."
fi
'
