#!/usr/bin/env bash
# Builds the fuzz targets of the `clang` preset (configured here when missing) and runs each for
# SECONDS (default 20) on a copy of its seed corpus fuzz/corpus/NAME/, two at a time. Fails on any
# crash, leak, time-out or broken property, and keeps the input that caused it in
# build/clang/fuzz/findings/. Prints each target's executions and coverage.
#   scripts/checks/fuzz.sh [SECONDS]
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root" || exit 2
seconds="${1:-20}"
[[ "$seconds" =~ ^[0-9]+$ ]] || { echo "usage: scripts/checks/fuzz.sh [SECONDS]" >&2; exit 2; }
command -v clang++-16 >/dev/null || { echo "clang-16 is not installed" >&2; exit 2; }

build="$root/build/clang"
# A compiler cache, when there is one, serves every checkout of the repository alike.
if command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
fi
if [ ! -f "$build/build.ninja" ]; then
  cmake --preset clang >/dev/null || exit 2
fi
started=$(date +%s)
cmake --build "$build" --target quillon_fuzz -j2 >"$build/fuzz-build.log" 2>&1 || {
  tail -n 60 "$build/fuzz-build.log"
  echo "building the fuzz targets failed (whole log: $build/fuzz-build.log)" >&2
  exit 1
}
echo "fuzz targets built in $(($(date +%s) - started)) s"

work="$(mktemp -d -t quillon-fuzz.XXXXXX)"
trap 'rm -rf "$work"' EXIT
findings="$build/fuzz/findings"
mapfile -t targets < <(find fuzz/corpus -mindepth 1 -maxdepth 1 -type d -printf '%f\n' | sort)

run_target() {
  local name="$1" dir="$work/$1"
  mkdir -p "$dir/corpus" "$dir/artifacts"
  cp fuzz/corpus/"$name"/* "$dir/corpus/"
  # The outer limit catches a target that hangs outside libFuzzer's own per-input time-out.
  timeout --kill-after=10 $((seconds + 120)) "$build/fuzz/bin/$name" -max_total_time="$seconds" -timeout=20 \
    -rss_limit_mb=2560 -print_final_stats=1 -artifact_prefix="$dir/artifacts/" "$dir/corpus" >"$dir/log" 2>&1
  echo $? >"$dir/rc"
}

for name in "${targets[@]}"; do
  [ -x "$build/fuzz/bin/$name" ] || { echo "$name: no fuzz target built for corpus fuzz/corpus/$name" >&2; exit 1; }
  while [ "$(jobs -rp | wc -l)" -ge 2 ]; do wait -n; done
  run_target "$name" &
done
wait

status=0
printf '%-18s %12s %8s %8s %7s  %s\n' target executions cov ft corpus result
for name in "${targets[@]}"; do
  dir="$work/$name"
  rc=$(cat "$dir/rc" 2>/dev/null || echo 1)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -n1)
  cov=$(grep -o 'cov: [0-9]*' "$dir/log" | tail -n1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$dir/log" | tail -n1 | cut -d' ' -f2)
  inputs=$(find "$dir/corpus" -type f | wc -l)
  result=ok
  if [ "$rc" != 0 ]; then
    result="FAILED (exit $rc)"
    status=1
  fi
  printf '%-18s %12s %8s %8s %7s  %s\n' "$name" "${runs:-?}" "${cov:-?}" "${ft:-?}" "$inputs" "$result"
done

for name in "${targets[@]}"; do
  dir="$work/$name"
  [ "$(cat "$dir/rc" 2>/dev/null || echo 1)" = 0 ] && continue
  mkdir -p "$findings/$name"
  cp "$dir"/artifacts/* "$findings/$name/" 2>/dev/null
  echo
  echo "=== $name (inputs kept in $findings/$name; rerun one with: $build/fuzz/bin/$name FILE)"
  grep -v -E '^#[0-9]+\s+(NEW|REDUCE|pulse|INITED)' "$dir/log" | tail -n 60
done
echo "fuzzing took $(($(date +%s) - started)) s in all"
exit $status
