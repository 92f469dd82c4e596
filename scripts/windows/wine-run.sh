#!/usr/bin/env bash
# Runs a Windows program under Wine in a Wine prefix of its own and exits with the program's exit
# code; the prefix is removed afterwards. Quiet (WINEDEBUG=-all unless set), and needs no display: the
# prefix uses Wine's null graphics driver, so no X server and no Wine desktop window is involved.
#
#   wine-run.sh [--template DIR] [--prefix DIR] PROGRAM [ARGS…]
#
# --template DIR (or QUILLON_WINE_TEMPLATE=DIR): the first run boots a prefix once into DIR;
# every run then starts from a copy of it, which costs far less than booting a new one. Files in
# the folder DIR.system32 are added to the template's system32.
# --prefix DIR: runs in the prefix DIR, made (from the template, if one is named) when it holds
# none yet, and kept afterwards, so that several programs of one test (quillon.exe, reg) share its
# registry and files. The program replaces this script (its process id is the program's), and the
# test ends the prefix itself: WINEPREFIX=DIR wineserver -k, then removes DIR.
set -euo pipefail

template="${QUILLON_WINE_TEMPLATE:-}"
kept_prefix=""
while [ $# -gt 0 ]; do
  case "$1" in
    --template) template="${2:?--template needs a folder}"; shift 2 ;;
    --prefix) kept_prefix="${2:?--prefix needs a folder}"; shift 2 ;;
    *) break ;;
  esac
done
[ $# -ge 1 ] || { echo "usage: $0 [--template DIR] [--prefix DIR] PROGRAM [ARGS…]" >&2; exit 2; }

export WINEDEBUG="${WINEDEBUG:--all}"  # quiet unless the caller asks for channels
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY

# Boots a new prefix at $WINEPREFIX and switches it to the null graphics driver.
boot_prefix() {
  wineboot -i >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
  wineserver -w
}

# The files of the folder TEMPLATE.system32, when there is one, go into the template's system32
# (a DLL the tests need that this Wine lacks).
extra_system_files() { [ -d "$template.system32" ] && find "$template.system32" -maxdepth 1 -type f | sort; }

# Copies the template into $WINEPREFIX, making it first when it is missing or was made by another
# Wine version or with other system files; concurrent runs wait for the one making it.
copy_template() {
  local version
  version="$(wine --version) $(extra_system_files | xargs -r sha256sum | sha256sum | cut -c1-16)"
  mkdir -p "$(dirname "$template")"
  (
    flock 9
    if [ "$(cat "$template/.quillon-template" 2>/dev/null)" != "$version" ]; then
      rm -rf "$template" && mkdir -m 700 "$template"
      WINEPREFIX="$template" boot_prefix
      extra_system_files | while read -r file; do cp "$file" "$template/drive_c/windows/system32/"; done
      echo "$version" >"$template/.quillon-template"
    fi
    # Hard links where the file system allows: Wine never changes its installed files in place;
    # the registry files, which it rewrites, are copied.
    cp -al "$template/." "$WINEPREFIX/" 2>/dev/null || cp -a "$template/." "$WINEPREFIX/"
    for reg in "$WINEPREFIX"/*.reg; do cp --remove-destination "$template/${reg##*/}" "$reg"; done
    rm -f "$WINEPREFIX/.quillon-template"
  ) 9>"$template.lock"
}

# A named prefix is made once and kept; the program takes this process over.
if [ -n "$kept_prefix" ]; then
  mkdir -p "$kept_prefix"
  WINEPREFIX="$(cd "$kept_prefix" && pwd)"
  export WINEPREFIX
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    if [ -n "$template" ]; then copy_template; else boot_prefix; fi
  fi
  exec wine "$@"
fi

WINEPREFIX="$(mktemp -d "${TMPDIR:-/tmp}/quillon-wine.XXXXXX")"
export WINEPREFIX
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

if [ -n "$template" ]; then
  copy_template
else
  boot_prefix
fi

status=0
wine "$@" || status=$?
exit "$status"
