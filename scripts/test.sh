#!/usr/bin/env bash
# Installs everything the tests need, builds the real proxy core (from its Go module), builds quillon
# with its tests and runs every test with ctest; then builds the core of the Windows tests (the same
# module built with the Go toolchain that Wine can run), quillon.exe for Windows with its tests, and
# runs them under Wine. Arguments go to both ctest runs. Fails when either build or any test
# fails (both test runs always run).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh --test
bash scripts/build-core.sh --only linux
cmake --preset ci
cmake --build --preset ci
linux=0
ctest --preset ci -j2 "$@" || linux=$?

bash scripts/build-core.sh --only wine
bash scripts/build-windows.sh
windows=0
ctest --preset windows "$@" || windows=$?

[ "$linux" = 0 ] || echo "test.sh: the Linux tests failed" >&2
[ "$windows" = 0 ] || echo "test.sh: the Windows tests (under Wine) failed" >&2
[ "$linux" = 0 ] && [ "$windows" = 0 ]
