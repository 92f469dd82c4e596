#!/usr/bin/env bash
# What the desktop program weighs while it waits in the tray, and how fast its window comes back,
# under a virtual display and a private session bus (the proxy core not running):
#   PSS and RSS summed over all of quillon's processes (the program and its WebKit processes) with
#   the window shown and the page ready, then 5 s and 30 s after a close hid the window;
#   the cold start's page ready (start → the last answer to the page's four start-up calls), and
#   show-after-hide → page ready (the window shown again by a second start, 30 s after the hide →
#   the last answer to the rebuilt page's start-up calls, or the shown window when the page stayed).
# Usage: bench/tray_hidden_bench.sh [BUILD-DIR] [RUNS]   (default build/bench, the `bench` preset;
# 3 runs; each run takes about 45 s)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/bench}"
runs="${2:-3}"
quillon="$build/app/quillon"
[ -x "$quillon" ] || { echo "no quillon program in $build (build the quillon target first)" >&2; exit 1; }

source "$root/bench/desktop_session.sh"
desktop_session_enter "$0" "$build" "$runs"

work="$(mktemp -d -t quillon-tray-bench.XXXXXX)"
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

desktop_session_display "$work"

now_ms() { date +%s%3N; }

# The program and all its descendants.
tree_pids() {
  local pids=("$1") i=0
  while [ $i -lt ${#pids[@]} ]; do
    for child in $(cat /proc/"${pids[$i]}"/task/*/children 2>/dev/null); do pids+=("$child"); done
    i=$((i + 1))
  done
  echo "${pids[@]}"
}

# "PSS-KiB RSS-KiB process-count" summed over the tree.
tree_memory() {
  local pss=0 rss=0 count=0
  for pid in $(tree_pids "$1"); do
    read -r p r < <(awk '/^Pss:/ {p = $2} /^Rss:/ {r = $2} END {print p + 0, r + 0}' /proc/"$pid"/smaps_rollup 2>/dev/null ||
      echo "0 0")
    [ "${r:-0}" -gt 0 ] && count=$((count + 1))
    pss=$((pss + ${p:-0}))
    rss=$((rss + ${r:-0}))
  done
  echo "$pss $rss $count"
}

wait_count() {
  local file="$1" pattern="$2" count="$3" seen
  for _ in $(seq 600); do
    seen=$(grep -c "$pattern" "$file" 2>/dev/null || true)
    [ "${seen:-0}" -ge "$count" ] && return 0
    sleep 0.1
  done
  echo "timed out waiting for $count of $pattern" >&2
  return 1
}

json_ms() { sed -E 's/.*"unix_ms":([0-9]+).*/\1/'; }

startup_calls="get_environment_safety load_profile get_shield_status get_env_guard_status"

# The time of the last answer in the Nth round of the page's start-up calls.
page_ready_ms() {
  local record="$1" round="$2" ready=0 answered
  for command in $startup_calls; do
    wait_count "$record" '"event":"bridge","command":"'"$command"'"' "$round"
    answered=$(grep '"event":"bridge","command":"'"$command"'"' "$record" | sed -n "${round}p" | json_ms)
    [ "$answered" -gt "$ready" ] && ready=$answered
  done
  echo "$ready"
}

# WM_DELETE_WINDOW, as a window manager sends for the close button.
close_window() {
  /usr/bin/python3 - "$1" <<'EOF'
import sys
from Xlib import X, display, protocol
screen = display.Display()
target = screen.create_resource_object('window', int(sys.argv[1]))
delete = screen.intern_atom('WM_DELETE_WINDOW')
target.send_event(protocol.event.ClientMessage(window=target, client_type=screen.intern_atom('WM_PROTOCOLS'),
                                               data=(32, [delete, X.CurrentTime, 0, 0, 0])), event_mask=X.NoEventMask)
screen.flush()
EOF
}

run_once() {
  local home="$work/q$1"
  mkdir -p "$home"/{data,config,cache,runtime}
  chmod 700 "$home/runtime"
  local record="$home/record.jsonl"
  export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
    XDG_RUNTIME_DIR="$home/runtime" GSETTINGS_BACKEND=keyfile QUILLON_SELFTEST_FILE="$record"
  local start pid ready window
  start=$(now_ms)
  "$quillon" >/dev/null 2>&1 &
  pid=$!
  ready=$(page_ready_ms "$record" 1)
  wait_count "$record" '"event":"tray_ready"' 1
  sleep 3
  echo "shown $(tree_memory "$pid")"
  echo "cold $((ready - start))"
  window=$(xdotool search --onlyvisible --name '^quillon$' | head -n1)
  # Under a bare Xvfb GTK now and then drops a close request: it is sent again, as a user would.
  for _ in 1 2 3 4 5; do
    close_window "$window"
    sleep 2
    grep -q '"event":"window_hidden"' "$record" && break
  done
  wait_count "$record" '"event":"window_hidden"' 1
  sleep 5
  echo "hidden5 $(tree_memory "$pid")"
  sleep 25
  echo "hidden30 $(tree_memory "$pid")"
  local shown_at back
  shown_at=$(now_ms)
  "$quillon" >/dev/null 2>&1
  wait_count "$record" '"event":"window_presented"' 2
  if grep -q '"event":"page_released"' "$record"; then
    back=$(page_ready_ms "$record" 2)
  else
    back=$(grep '"event":"window_presented"' "$record" | tail -n1 | json_ms)
  fi
  echo "back $((back - shown_at))"
  kill -TERM "$pid"
  wait "$pid" || true
}

samples="$work/samples"
for n in $(seq "$runs"); do run_once "$n" >>"$samples"; done

median() { sort -n | awk '{v[NR]=$1} END {if (NR == 0) print "-"; else print v[int((NR + 1) / 2)]}'; }
column_median() { awk -v w="$1" -v c="$2" '$1 == w {print $c}' "$samples" | median; }
mib() { awk -v k="$1" 'BEGIN {printf "%.0f MiB", k / 1024}'; }
row() { printf '%-34s %12s %12s %10s\n' "$@"; }

echo "quillon in the tray, median of $runs runs (virtual display, WebKitGTK $(pkg-config --modversion webkit2gtk-4.1))"
row "" "PSS" "RSS" "processes"
for phase in shown hidden5 hidden30; do
  case $phase in
    shown) label="window shown, page ready" ;;
    hidden5) label="5 s after the hide" ;;
    hidden30) label="30 s after the hide" ;;
  esac
  row "$label" "$(mib "$(column_median "$phase" 2)")" "$(mib "$(column_median "$phase" 3)")" "$(column_median "$phase" 4)"
done
cold=$(column_median cold 2)
back=$(column_median back 2)
echo
printf '%-34s %12s\n' "cold start → page ready" "$cold ms"
printf '%-34s %12s\n' "show after hide → page ready" "$back ms"
awk -v b="$back" -v c="$cold" 'BEGIN {printf "%-34s %12.2f x\n", "show after hide / cold start", b / c}'
