#!/usr/bin/env bash
# Builds the proxy core mihomo from its own Go module at the release pinned in
# scripts/core/mihomo.pin, for Linux (mihomo) and Windows (mihomo.exe), both
# amd64 without cgo, with the module's licence beside them; and the geodata
# writer of the tests (geodata, from tests/support/geodata).
#
#   bash scripts/build-core.sh [--only linux|windows|wine] [OUTDIR]   (default OUTDIR: build/core)
#
# --only builds one program. "wine" is the core of the Windows tests, mihomo-wine.exe: the same
# source built with the older Go toolchain pinned as wine_toolchain (fetched through the Go module
# proxy), whose programs run under the Wine the tests use; newer Go needs Windows calls that Wine
# lacks. It is test ground only: users get the core project's own release.
# The module zip must carry the pinned h1: hash, or nothing is built. Stamps in
# OUTDIR record what was built there; when they match, nothing is rebuilt.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
pin_file=$repo/scripts/core/mihomo.pin
modzip_src=$repo/scripts/core/modzip
geodata_src=$repo/tests/support/geodata
# Each target: GOOS:program:toolchain ("local" is the installed Go).
targets="linux:mihomo:local windows:mihomo.exe:local"
if [ "${1:-}" = "--only" ]; then
  case "${2:-}" in
    linux) targets="linux:mihomo:local" ;;
    windows) targets="windows:mihomo.exe:local" ;;
    wine) targets="windows:mihomo-wine.exe:$(sed -n 's/^wine_toolchain=//p' "$pin_file")" ;;
    *) echo "build-core: --only takes linux, windows or wine" >&2; exit 2 ;;
  esac
  shift 2
fi
out=${1:-$repo/build/core}

die() { echo "build-core: $*" >&2; exit 1; }
say() { echo "build-core: $*"; }

pinned() {
  local value
  value=$(sed -n "s/^$1=//p" "$pin_file")
  [ -n "$value" ] || die "$pin_file has no line $1=..."
  printf '%s' "$value"
}
module=$(pinned module)
version=$(pinned version)
sum=$(pinned sum)
tags=$(pinned tags)

if ! command -v go >/dev/null && [ -x /usr/local/go/bin/go ]; then
  PATH=/usr/local/go/bin:$PATH
fi
command -v go >/dev/null || die "the go command is not installed"
# Build with the installed Go unless a target names its pinned toolchain.
export GOTOOLCHAIN=local CGO_ENABLED=0

program_of() { local rest=${1#*:}; printf '%s' "${rest%%:*}"; }
toolchain_of() { printf '%s' "${1##*:}"; }
for target in $targets; do
  [[ $(toolchain_of "$target") =~ ^(local|go[0-9]+\.[0-9]+\.[0-9]+)$ ]] ||
    die "$pin_file has no usable wine_toolchain=goX.Y.Z line"
done

mkdir -p "$out"
out=$(cd "$out" && pwd)
exec 9>"$out/.build-core.lock"
flock 9

core_stamp="$module $version $sum tags=$tags"
geodata_stamp=$(cd "$geodata_src" && cat go.mod go.sum ./*.go | sha256sum | cut -d' ' -f1)

# Each program has its own stamp ("mihomo.stamp", "mihomo.exe.stamp", ...); one built with a
# pinned toolchain names it in its stamp.
stamp_of() {
  local toolchain
  toolchain=$(toolchain_of "$1")
  if [ "$toolchain" = local ]; then printf '%s' "$core_stamp"; else printf '%s go=%s' "$core_stamp" "$toolchain"; fi
}
core_is_current() {
  local target program
  [ -f "$out/mihomo-LICENSE.txt" ] || return 1
  for target in $targets; do
    program=$(program_of "$target")
    [ "$(cat "$out/$program.stamp" 2>/dev/null)" = "$(stamp_of "$target")" ] && [ -f "$out/$program" ] || return 1
  done
}
geodata_is_current() {
  [ "$(cat "$out/geodata.stamp" 2>/dev/null)" = "$geodata_stamp" ] && [ -f "$out/geodata" ]
}

work=$(mktemp -d "${TMPDIR:-/tmp}/build-core.XXXXXX")
trap 'rm -rf "$work"' EXIT

# One field of the indented JSON that `go mod download -json` prints.
json_field() { sed -n "s/^[[:space:]]*\"$1\": \"\(.*\)\",\{0,1\}\$/\1/p" | head -n 1; }

build_core() {
  say "fetching $module@$version"
  local info
  info=$(cd "$work" && go mod download -json "$module@$version") ||
    die "go mod download $module@$version failed: $(json_field Error <<<"$info")"
  local got_sum zip info_file
  got_sum=$(json_field Sum <<<"$info")
  zip=$(json_field Zip <<<"$info")
  info_file=$(json_field Info <<<"$info")
  [ "$got_sum" = "$sum" ] ||
    die "$module@$version has hash ${got_sum:-(none)}, not the pinned $sum; refusing to build"

  # Unpack the very zip whose hash is checked, into a writable copy where the
  # module's own go.mod, go.sum and replace lines govern the build.
  (cd "$modzip_src" && go build -buildvcs=false -trimpath -o "$work/modzip" .)
  "$work/modzip" -zip "$zip" -prefix "$module@$version/" -sum "$sum" -out "$work/src"

  local release_time ldflags
  release_time=$(sed -n 's/.*"Time":"\([^"]*\)".*/\1/p' "$info_file")
  ldflags="-X $module/constant.Version=$version -X $module/constant.BuildTime=${release_time:-unknown} -w -s -buildid="
  mkdir -p "$work/bin"
  local target goos program toolchain started
  for target in $targets; do
    goos=${target%%:*} program=$(program_of "$target") toolchain=$(toolchain_of "$target")
    started=$SECONDS
    say "building $program ($goos/amd64, Go: $toolchain)"
    (cd "$work/src" && GOTOOLCHAIN=$toolchain GOOS=$goos GOARCH=amd64 go build -buildvcs=false \
      -mod=readonly -trimpath -tags "$tags" -ldflags "$ldflags" -o "$work/bin/$program" .)
    say "built $program in $((SECONDS - started)) s"
  done
  cp "$work/src/LICENSE" "$out/mihomo-LICENSE.txt"
  for target in $targets; do
    program=$(program_of "$target")
    rm -f "$out/$program.stamp"
    mv -f "$work/bin/$program" "$out/"
    printf '%s\n' "$(stamp_of "$target")" >"$out/$program.stamp"
  done
}

build_geodata() {
  say "building the geodata writer"
  (cd "$geodata_src" && env -u GOOS -u GOARCH go build -buildvcs=false -mod=readonly -trimpath -o "$work/geodata" .)
  rm -f "$out/geodata.stamp"
  mv -f "$work/geodata" "$out/geodata"
  printf '%s\n' "$geodata_stamp" >"$out/geodata.stamp"
}

if core_is_current; then say "mihomo $version is up to date"; else build_core; fi
if geodata_is_current; then say "the geodata writer is up to date"; else build_geodata; fi

for target in $targets; do echo "mihomo $version (${target%%:*}/amd64): $out/$(program_of "$target")"; done
echo "mihomo licence:                  $out/mihomo-LICENSE.txt"
echo "geodata writer (this machine):   $out/geodata"
