#!/usr/bin/env bash
# Builds quillon for Windows on Debian: installs the cross compiler, Wine and what the tests need
# (scripts/apt/windows.txt), cross-builds libcurl and GoogleTest once per machine
# (scripts/windows/build-deps.sh; rebuilt when Debian's versions or the recipe change), then
# configures and builds the `windows` preset: build/windows/app/quillon.exe, one file with no DLL
# beside it, and its tests, with the test hooks. `--release` first builds the `windows-release`
# preset instead: build/windows-release/app/quillon.exe as it ships, without tests or test hooks.
# The other arguments go to the build step.
# Test it with: ctest --preset windows (each test program runs under Wine).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

wanted=$(sed -e 's/#.*//' scripts/apt/windows.txt | tr -s ' \t' '\n' | sed '/^$/d' | sort -u)
missing=()
for pkg in $wanted; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing from Debian: ${missing[*]}"
  SUDO=""; [ "$(id -u)" = 0 ] || SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

preset=windows
if [ "${1:-}" = --release ]; then
  preset=windows-release
  shift
fi

bash scripts/windows/build-deps.sh
cmake --preset "$preset"
cmake --build --preset "$preset" "$@"
