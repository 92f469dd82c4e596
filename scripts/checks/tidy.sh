#!/usr/bin/env bash
# Runs the checks of .clang-tidy (Clang 16) over the program's own sources, with the compile
# commands of the `clang` preset (configured here when missing). Fails on any finding.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
command -v run-clang-tidy-16 >/dev/null || { echo "clang-tidy-16 is not installed" >&2; exit 2; }
[ -f build/clang/compile_commands.json ] || cmake --preset clang >/dev/null || exit 2
mapfile -t sources < <(git ls-files '*.cpp' | grep -E '^(base|platform|profile|core|hostnet|localvpn|shield|health|desktop|app)/' |
                       grep -v -E '^(platform/windows|desktop/win32)/')
run-clang-tidy-16 -p build/clang -clang-tidy-binary "$(command -v clang-tidy-16)" -j "$(nproc)" -quiet "${sources[@]}" 2>&1 |
  grep -v -E '^[0-9]+ warnings? generated|^Suppressed [0-9]+ warnings|^Use -header-filter|^(/usr/bin/)?clang-tidy-16 '
exit "${PIPESTATUS[0]}"
