#!/usr/bin/env bash
# Cold start and memory of the desktop program beside a bare WebKitGTK window on a blank page, and
# beside the same bare window on the program's own page read from its built files (what any window
# showing that page costs), measured in the same run under a virtual display and a private session bus:
#   start → page loaded, start → page ready (the last answer to the page's four start-up calls), and
#   the sum of the peak resident memory (VmHWM) of the program and its WebKit processes; then each
#   start-up call's own times (called and answered, from the start), and when the page, having taken
#   their answers, makes its next call; and the ratios to the bare window.
# Usage: bench/desktop_start_bench.sh [BUILD-DIR] [RUNS]   (default build/bench, the `bench` preset: test
# hooks and no sanitizers, unlike build/ci; 5 runs)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/bench}"
runs="${2:-5}"
quillon="$build/app/quillon"
[ -x "$quillon" ] || { echo "no quillon program in $build (build the quillon target first)" >&2; exit 1; }

source "$root/bench/desktop_session.sh"
desktop_session_enter "$0" "$build" "$runs"

work="$(mktemp -d -t quillon-bench.XXXXXX)"
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
cc -O2 -o "$work/bare_window" "$root/bench/desktop_bare_window.c" $(pkg-config --cflags --libs webkit2gtk-4.1 gtk+-3.0)

desktop_session_display "$work"

now_ms() { date +%s%3N; }

# Sum of VmHWM (KiB) over a process and all its descendants.
tree_peak_kib() {
  local pids=("$1") i=0 total=0
  while [ $i -lt ${#pids[@]} ]; do
    for child in $(cat /proc/"${pids[$i]}"/task/*/children 2>/dev/null); do pids+=("$child"); done
    i=$((i + 1))
  done
  for pid in "${pids[@]}"; do
    kib=$(awk '/^VmHWM:/ {print $2}' /proc/"$pid"/status 2>/dev/null || true)
    total=$((total + ${kib:-0}))
  done
  echo "$total"
}

# Waits (at most 60 s) until the command prints a line; answers it.
wait_line() {
  local file="$1" pattern="$2"
  for _ in $(seq 600); do
    line=$(grep -m1 "$pattern" "$file" 2>/dev/null || true)
    [ -n "$line" ] && { echo "$line"; return 0; }
    sleep 0.1
  done
  echo "timed out waiting for $pattern" >&2
  return 1
}

json_ms() { sed -E 's/.*"unix_ms":([0-9]+).*/\1/'; }

# What the page asks for before it shows its first view, and the call it makes once it has taken
# their answers (after the start-up view's work in the page's own process).
startup_calls="get_environment_safety load_profile get_shield_status get_env_guard_status"
next_call="detect_local_vpn"

run_quillon() {
  local n="$1" home="$work/q$1"
  mkdir -p "$home"/{data,config,cache,runtime}
  chmod 700 "$home/runtime"
  local record="$home/record.jsonl" start
  start=$(now_ms)
  HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
    XDG_RUNTIME_DIR="$home/runtime" GSETTINGS_BACKEND=keyfile QUILLON_SELFTEST_FILE="$record" \
    "$quillon" >/dev/null 2>&1 &
  local pid=$!
  local loaded ready=0 called answered
  loaded=$(wait_line "$record" '"event":"page_loaded"' | json_ms)
  for command in $startup_calls; do
    called=$(wait_line "$record" '"event":"bridge_called","command":"'"$command"'"' | json_ms)
    answered=$(wait_line "$record" '"event":"bridge","command":"'"$command"'"' | json_ms)
    echo "call $command $((called - start)) $((answered - start))" >>"$work/calls"
    [ "$answered" -gt "$ready" ] && ready=$answered
  done
  called=$(wait_line "$record" '"event":"bridge_called","command":"'"$next_call"'"' | json_ms)
  echo "taken $((called - start))" >>"$work/calls"
  sleep 2
  echo "quillon $((loaded - start)) $((ready - start)) $(tree_peak_kib "$pid")"
  kill -TERM "$pid"
  wait "$pid" || true
}

# run_bare N [LABEL ADDRESS]: the bare window on a blank page, or on ADDRESS, its samples labelled LABEL.
run_bare() {
  local out="$work/bare$1${2:-}.txt" label="${2:-bare}" start
  start=$(now_ms)
  HOME="$work" "$work/bare_window" ${3:+"$3"} >"$out" 2>/dev/null &
  local pid=$!
  local loaded
  loaded=$(wait_line "$out" '^loaded' | awk '{print $2}')
  sleep 2
  echo "$label $((loaded - start)) - $(tree_peak_kib "$pid")"
  kill -TERM "$pid"
  wait "$pid" || true
}

page_file="$(cd "$build" && pwd)/ui/dist/index.html"
samples="$work/samples"
for n in $(seq "$runs"); do
  run_bare "$n" >>"$samples"
  [ -f "$page_file" ] && run_bare "$n" page "file://$page_file" >>"$samples"
  run_quillon "$n" >>"$samples"
done

median() { sort -n | awk '{v[NR]=$1} END {if (NR == 0) print "-"; else print v[int((NR + 1) / 2)]}'; }
column_median() { awk -v w="$1" -v c="$2" '$1 == w && $c != "-" {print $c}' "$samples" | median; }

bare_loaded=$(column_median bare 2)
bare_peak=$(($(column_median bare 4) / 1024))
page_loaded=$(column_median page 2)
page_peak=$(column_median page 4)
[ "$page_peak" != - ] && page_peak=$((page_peak / 1024))
quillon_loaded=$(column_median quillon 2)
quillon_ready=$(column_median quillon 3)
quillon_peak=$(($(column_median quillon 4) / 1024))
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b == "-") print "-"; else printf "%.2f x", a / b}'; }
row() { printf '%-42s %14s %20s %20s\n' "$@"; }

echo "desktop start-up, median of $runs cold starts (virtual display, WebKitGTK $(pkg-config --modversion webkit2gtk-4.1))"
row "" "page loaded" "page ready" "peak RSS (all procs)"
row "bare WebKitGTK window, blank page" "$bare_loaded ms" "-" "$bare_peak MiB"
row "bare window, quillon's page from its files" "$page_loaded ms" "-" "$page_peak MiB"
row "quillon" "$quillon_loaded ms" "$quillon_ready ms" "$quillon_peak MiB"
row "quillon / bare window, blank page" "$(ratio "$quillon_loaded" "$bare_loaded")" \
  "$(ratio "$quillon_ready" "$bare_loaded")" "$(ratio "$quillon_peak" "$bare_peak")"
row "quillon / bare window, quillon's page" "$(ratio "$quillon_loaded" "$page_loaded")" \
  "$(ratio "$quillon_ready" "$page_loaded")" "$(ratio "$quillon_peak" "$page_peak")"
echo
echo "the page's start-up calls, median ms from the start"
printf '%-42s %14s %20s\n' "" "called" "answered"
for command in $startup_calls; do
  called=$(awk -v c="$command" '$1 == "call" && $2 == c {print $3}' "$work/calls" | median)
  answered=$(awk -v c="$command" '$1 == "call" && $2 == c {print $4}' "$work/calls" | median)
  printf '%-42s %14s %20s\n' "$command" "$called" "$answered"
done
taken=$(awk '$1 == "taken" {print $2}' "$work/calls" | median)
printf '%-42s %14s\n' "$next_call (the answers taken)" "$taken"
