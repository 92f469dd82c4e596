#!/usr/bin/env bash
# Builds the installable package from the release preset.
#
#   bash scripts/package.sh linux    dist/quillon_<version>_amd64.deb, checked by lintian
#
# The release build lives in build/release; the package's dependencies come from dpkg-shlibdeps.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

case "${1:-}" in
  linux) ;;
  *) echo "usage: bash scripts/package.sh linux" >&2; exit 2 ;;
esac

bash "$repo/scripts/install-deps.sh"
wanted=$(sed -e 's/#.*//' "$repo/scripts/apt/package.txt" | tr -s ' \t' '\n' | sed '/^$/d')
missing=()
for pkg in $wanted; do
  [ "$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)" = "install ok installed" ] || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" = 0 ] || SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

cd "$repo"
cmake --preset release
cmake --build --preset release -j2
rm -rf build/release/package
(cd build/release && cpack -G DEB)
mkdir -p dist
deb=$(ls build/release/package/quillon_*_amd64.deb)
cp "$deb" dist/
out="dist/$(basename "$deb")"
lintian --fail-on error --suppress-tags-from-file /dev/null "$out"
echo "$out"
