#!/usr/bin/env bash
# Installs everything the tests need, builds quillon with its tests and the real proxy core (from its
# Go module), and runs every test with ctest.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh --test
bash scripts/build-core.sh --only linux
cmake --preset ci
cmake --build --preset ci
ctest --preset ci -j2 "$@"
