#!/usr/bin/env bash
# Installs what quillon needs to build (and, with --test, to run its tests) from Debian and npm.
# Lists live in scripts/apt/*.txt: build.txt and desktop.txt always, the rest only with --test.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"

lists=("$here/apt/build.txt")
[ -f "$here/apt/desktop.txt" ] && lists+=("$here/apt/desktop.txt")
if [ "${1:-}" = "--test" ]; then
  for f in "$here"/apt/*.txt; do
    case "$f" in */build.txt|*/desktop.txt) ;; *) lists+=("$f") ;; esac
  done
fi

wanted=$(cat "${lists[@]}" | sed -e 's/#.*//' | tr -s ' \t' '\n' | sed '/^$/d' | sort -u)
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

if [ -f "$root/ui/package-lock.json" ]; then
  if ! command -v npm >/dev/null; then
    SUDO=""; [ "$(id -u)" = 0 ] || SUDO="sudo"
    $SUDO apt-get update && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y nodejs npm
  fi
  stamp="$root/ui/node_modules/.quillon-lock"
  if ! cmp -s "$root/ui/package-lock.json" "$stamp" 2>/dev/null; then
    (cd "$root/ui" && npm ci --no-audit --no-fund)
    cp "$root/ui/package-lock.json" "$stamp"
  fi
fi
