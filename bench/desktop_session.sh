# The session the desktop benchmarks run the program in, sourced by each of them:
#   desktop_session_enter SCRIPT ARGS…   runs SCRIPT again with ARGS inside a network namespace of its
#                                        own (loopback only: the page's start scans local ports) and a
#                                        private session bus; returns only once inside
#   desktop_session_display WORK-DIR     starts a virtual display for the rest of the script
desktop_session_enter() {
  [ "${QUILLON_BENCH_INSIDE:-}" = 1 ] && return 0
  export QUILLON_BENCH_INSIDE=1
  if unshare --net true 2>/dev/null; then
    exec unshare --net -- sh -c 'ip link set lo up && exec dbus-run-session -- bash "$@"' sh "$@"
  fi
  exec dbus-run-session -- bash "$@"
}

desktop_session_display() {
  local work="$1"
  Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  export DISPLAY=":$(head -n1 "$work/display")" GDK_BACKEND=x11 WEBKIT_DISABLE_COMPOSITING_MODE=1 NO_AT_BRIDGE=1
  unset WAYLAND_DISPLAY QUILLON_SAFE_MODE
}
