#!/usr/bin/env bash
# Builds quillon's installable packages.
#
#   bash scripts/package.sh linux      dist/quillon_<version>_amd64.deb from the release preset,
#                                      dependencies from dpkg-shlibdeps, checked by lintian
#   bash scripts/package.sh windows    dist/quillon-<version>-windows-x64-setup.exe: quillon.exe
#                                      (scripts/build-windows.sh --release) in an installer made by Debian's NSIS
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

install_listed() {
  local wanted missing=() pkg
  wanted=$(sed -e 's/#.*//' "$1" | tr -s ' \t' '\n' | sed '/^$/d')
  for pkg in $wanted; do
    [ "$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)" = "install ok installed" ] || missing+=("$pkg")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    SUDO=""; [ "$(id -u)" = 0 ] || SUDO="sudo"
    $SUDO apt-get update
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
  fi
}

package_linux() {
  bash scripts/install-deps.sh
  install_listed scripts/apt/package.txt
  cmake --preset release
  cmake --build --preset release -j2
  rm -rf build/release/package
  (cd build/release && cpack -G DEB)
  mkdir -p dist
  local deb
  deb=$(ls build/release/package/quillon_*_amd64.deb)
  cp "$deb" dist/
  out="dist/$(basename "$deb")"
  lintian --fail-on error --suppress-tags-from-file /dev/null "$out"
}

package_windows() {
  # The page compiled into quillon.exe is the one the Linux build made; a placeholder must not ship.
  if [ ! -f build/ci/ui/dist/assets/index.js ]; then
    echo "package.sh: build the page first (cmake --preset ci && cmake --build --preset ci --target quillon_page)" >&2
    exit 1
  fi
  bash scripts/build-windows.sh --release --target quillon quillon_console
  local version
  version=$(sed -n 's/^project(quillon VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
  mkdir -p dist
  out="dist/quillon-${version}-windows-x64-setup.exe"
  makensis -V2 -DVERSION="$version" -DPROGRAM="$root/build/windows-release/app/quillon.exe" \
    -DCONSOLE_PROGRAM="$root/build/windows-release/app/quillon.com" -DOUTFILE="$root/$out" \
    packaging/windows/quillon.nsi
}

case "${1:-}" in
  linux) package_linux ;;
  windows) package_windows ;;
  *) echo "usage: bash scripts/package.sh linux|windows" >&2; exit 2 ;;
esac
echo "$out"
