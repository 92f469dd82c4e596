#!/usr/bin/env bash
# Cross-builds the Windows build's libraries from Debian's own sources and installs them into
# OUTDIR, by default the machine's cache that cmake/mingw-w64.cmake reads ($QUILLON_WINDOWS_DEPS_DIR,
# else $XDG_CACHE_HOME/quillon/windows-deps, else ~/.cache/quillon/windows-deps):
#   - libcurl, static, TLS through Schannel, HTTP only, without zlib, libssh2, libpsl or idn2,
#     from Debian's `curl` source package;
#   - minizip (reading and writing zip archives), static, from the contrib folder of Debian's `zlib`
#     source package, against Debian's zlib for mingw-w64 (libz-mingw-w64-dev);
#   - GoogleTest and GoogleMock from Debian's googletest sources (/usr/src/googletest);
#   - Debian's header-only nlohmann-json and Asio, staged under OUTDIR/include with nlohmann-json's
#     CMake package, so the toolchain finds them without looking among the Linux headers.
# Each part is rebuilt only when its Debian version, the compiler's or this script changes.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
toolchain="$root/cmake/mingw-w64.cmake"
default_out="${QUILLON_WINDOWS_DEPS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/quillon/windows-deps}"
out="$(realpath -m "${1:-$default_out}")"
work="$out/.work"
jobs=2

SUDO=""; [ "$(id -u)" = 0 ] || SUDO="sudo"

package_version() { dpkg-query -W -f='${Version}' "$1"; }
recipe="$(sha256sum "${BASH_SOURCE[0]}" "$toolchain" | sha256sum | cut -c1-16)"
compiler="$(package_version g++-mingw-w64-x86-64-posix)"

# True when the stamp file $1 already holds the key $key of the part being built.
up_to_date() { [ -f "$1" ] && [ "$(cat "$1")" = "$key" ]; }

# apt-get source needs a deb-src entry; derive one from the machine's own deb entries.
ensure_deb_src() {
  if apt-get source --print-uris curl >/dev/null 2>&1; then return; fi
  local list=/etc/apt/sources.list.d/quillon-deb-src.sources
  echo "Adding Debian source entries ($list)"
  {
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] && [ "$f" != "$list" ] && sed -n 's/^Types:.*\bdeb\b.*$/Types: deb-src/;p' "$f" && echo
    done
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -f "$f" ] || continue
      sed -n 's/^deb \(.*\)$/\1/p' "$f" | while read -r line; do
        set -- $line
        case "$1" in \[*) shift ;; esac
        printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\n\n' "$1" "$2" "${*:3}"
      done
    done
  } | $SUDO tee "$list" >/dev/null
  $SUDO apt-get update
}

build_curl() {
  ensure_deb_src
  local dsc version
  dsc="$(apt-get source --print-uris curl | sed -n "s/^'[^']*' \(curl_[^ ]*\.dsc\) .*/\1/p" | head -n1)"
  [ -n "$dsc" ] || { echo "build-deps: no curl source package found" >&2; exit 1; }
  version="${dsc#curl_}"; version="${version%.dsc}"
  key="curl $version / mingw $compiler / recipe $recipe"
  if up_to_date "$out/.stamp-curl"; then echo "libcurl $version: up to date"; return; fi
  echo "libcurl $version: building"
  local started=$SECONDS
  local src="$work/curl-src" bld="$work/curl-build"
  rm -rf "$work/curl-dl" "$src" "$bld" && mkdir -p "$work/curl-dl"
  (cd "$work/curl-dl" && apt-get source --download-only curl >"$work/curl-download.log" 2>&1)
  dpkg-source --no-check -x "$work/curl-dl/$dsc" "$src" >/dev/null
  cmake -S "$src" -B "$bld" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQUILLON_WINDOWS_DEPS_DIR="$out" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$out" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_UNICODE=ON \
    -DHTTP_ONLY=ON -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_ZLIB=OFF \
    -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF -DUSE_LIBIDN2=OFF -DCURL_BROTLI=OFF \
    -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DCURL_DISABLE_LDAP=ON -DENABLE_MANUAL=OFF >"$work/curl-configure.log"
  cmake --build "$bld" -j"$jobs" >"$work/curl-build.log"
  cmake --install "$bld" >/dev/null
  echo "$key" >"$out/.stamp-curl"
  echo "libcurl $version: built in $((SECONDS - started)) s"
}

# Downloads one version of the zlib source package into $1: the newest the mirror still holds.
download_zlib_source() {
  local version
  (cd "$1" && apt-get source --download-only zlib >"$work/zlib-download.log" 2>&1) && return
  for version in $(apt-cache showsrc zlib | sed -n 's/^Version: //p' | sort -rV); do
    rm -f "$1"/*
    (cd "$1" && apt-get source --download-only "zlib=$version" >>"$work/zlib-download.log" 2>&1) && return
  done
  echo "build-deps: no zlib source package could be downloaded" >&2
  exit 1
}

build_minizip() {
  ensure_deb_src
  local dsc version src="$work/zlib-src" bld="$work/minizip-build" part
  key="minizip / zlib-mingw $(package_version libz-mingw-w64-dev) / mingw $compiler / recipe $recipe"
  if up_to_date "$out/.stamp-minizip"; then echo "minizip: up to date"; return; fi
  echo "minizip: building"
  rm -rf "$work/zlib-dl" "$src" "$bld" && mkdir -p "$work/zlib-dl" "$bld"
  download_zlib_source "$work/zlib-dl"
  dsc="$(cd "$work/zlib-dl" && ls zlib_*.dsc | head -n1)"
  version="${dsc#zlib_}"; version="${version%.dsc}"
  dpkg-source --no-check -x "$work/zlib-dl/$dsc" "$src" >/dev/null
  for part in ioapi unzip zip iowin32; do
    x86_64-w64-mingw32-gcc-posix -O2 -DUNICODE -D_UNICODE -I/usr/x86_64-w64-mingw32/include \
      -c "$src/contrib/minizip/$part.c" -o "$bld/$part.o"
  done
  mkdir -p "$out/lib" "$out/include/minizip"
  rm -f "$out/lib/libminizip.a"
  x86_64-w64-mingw32-ar rcs "$out/lib/libminizip.a" "$bld"/*.o
  cp "$src"/contrib/minizip/{ioapi,unzip,zip,iowin32,crypt}.h "$out/include/minizip/"
  echo "$key" >"$out/.stamp-minizip"
  echo "minizip (zlib $version): built"
}

build_gtest() {
  local version src=/usr/src/googletest bld="$work/gtest-build"
  version="$(package_version googletest)"
  key="googletest $version / mingw $compiler / recipe $recipe"
  if up_to_date "$out/.stamp-gtest"; then echo "GoogleTest $version: up to date"; return; fi
  echo "GoogleTest $version: building"
  local started=$SECONDS
  rm -rf "$bld"
  cmake -S "$src" -B "$bld" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQUILLON_WINDOWS_DEPS_DIR="$out" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$out" -DBUILD_GMOCK=ON \
    -DINSTALL_GTEST=ON >"$work/gtest-configure.log"
  cmake --build "$bld" -j"$jobs" >"$work/gtest-build.log"
  cmake --install "$bld" >/dev/null
  echo "$key" >"$out/.stamp-gtest"
  echo "GoogleTest $version: built in $((SECONDS - started)) s"
}

stage_headers() {
  key="nlohmann-json $(package_version nlohmann-json3-dev) / asio $(package_version libasio-dev) / recipe $recipe"
  if up_to_date "$out/.stamp-headers"; then echo "nlohmann-json and Asio: up to date"; return; fi
  echo "nlohmann-json and Asio: staging"
  mkdir -p "$out/include" "$out/share/cmake"
  rm -rf "$out/include/nlohmann" "$out/include/asio" "$out/include/asio.hpp" "$out/share/cmake/nlohmann_json"
  cp -r /usr/include/nlohmann /usr/include/asio /usr/include/asio.hpp "$out/include/"
  cp -r /usr/share/cmake/nlohmann_json "$out/share/cmake/"
  echo "$key" >"$out/.stamp-headers"
}

mkdir -p "$work"
# Checkouts on one machine share the folder: one builds, the others wait for it.
exec 9>"$out/.lock"
flock 9
stage_headers
build_gtest
build_curl
build_minizip
