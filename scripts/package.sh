#!/usr/bin/env bash
# Packages quillon. `bash scripts/package.sh windows` builds quillon.exe (scripts/build-windows.sh)
# and its installer with Debian's NSIS: dist/quillon-<version>-windows-x64-setup.exe.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

case "${1:-}" in
  windows) ;;
  *) echo "usage: bash scripts/package.sh windows" >&2; exit 2 ;;
esac

# The page compiled into quillon.exe is the one the Linux build made; a placeholder must not ship.
if [ ! -f build/ci/ui/dist/assets/index.js ]; then
  echo "package.sh: build the page first (cmake --preset ci && cmake --build --preset ci --target quillon_page)" >&2
  exit 1
fi
bash scripts/build-windows.sh --target quillon
version=$(sed -n 's/^project(quillon VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
mkdir -p dist
out="dist/quillon-${version}-windows-x64-setup.exe"
makensis -V2 -DVERSION="$version" -DPROGRAM="$root/build/windows/app/quillon.exe" -DOUTFILE="$root/$out" \
  packaging/windows/quillon.nsi
echo "$out"
