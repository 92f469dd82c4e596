#!/usr/bin/env bash
# The Debian package end to end: built and checked (scripts/package.sh linux), installed with
# apt-get, its program started, removed again. It changes the machine's installed packages, so it
# runs only as root (as CI does); exit 77 tells ctest it was skipped.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

if [ "$(id -u)" != 0 ]; then
  echo "skipped: installing the package needs root (CI runs as root)"
  exit 77
fi
if dpkg-query -W -f='${Status}' quillon 2>/dev/null | grep -q "install ok installed"; then
  echo "skipped: a quillon package is already installed on this machine; not touching it"
  exit 77
fi

deb=$(bash "$repo/scripts/package.sh" linux | tee /dev/stderr | tail -n 1)
deb="$repo/$deb"
echo "built $deb"
depends=$(dpkg-deb --field "$deb" Depends)
grep -q "libc6" <<<"$depends" || { echo "no computed dependencies"; exit 1; }
# libcurl and AppIndicator are opened when first needed, not linked, so the package names them itself.
for library in libcurl4 libayatana-appindicator3; do
  grep -q "$library" <<<"$depends" || { echo "the package does not depend on $library: $depends"; exit 1; }
done
listing=$(dpkg-deb --contents "$deb")
for path in ./usr/bin/quillon ./usr/libexec/quillon/quillon-policy-helper ./usr/libexec/quillon/quillon-page \
            ./usr/share/polkit-1/actions/io.quillon.Shield.policy ./usr/share/applications/io.quillon.Shield.desktop \
            ./usr/share/icons/hicolor/scalable/apps/io.quillon.Shield.svg; do
  grep -q " $path\$" <<<"$listing" || { echo "missing from the package: $path"; exit 1; }
done

trap 'DEBIAN_FRONTEND=noninteractive apt-get remove -y quillon >/dev/null 2>&1 || true' EXIT
DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$deb"
/usr/bin/quillon --help | grep -q "quillon invoke COMMAND"
# The helper refuses anything but its two requests.
set +e
/usr/libexec/quillon/quillon-policy-helper write firefox 2>/dev/null
code=$?
set -e
[ "$code" = 2 ] || { echo "the installed helper answered $code to a bad request"; exit 1; }
# The page program is started by quillon only, with its channel; by hand it refuses.
set +e
/usr/libexec/quillon/quillon-page 2>/dev/null
code=$?
set -e
[ "$code" = 2 ] || { echo "the installed page program answered $code when started by hand"; exit 1; }
DEBIAN_FRONTEND=noninteractive apt-get remove -y quillon
if [ -e /usr/bin/quillon ] || [ -e /usr/libexec/quillon/quillon-policy-helper ] || [ -e /usr/libexec/quillon/quillon-page ]; then
  echo "files left after removal"
  exit 1
fi
trap - EXIT
echo "package built, checked, installed, run and removed"
