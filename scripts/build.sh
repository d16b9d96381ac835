#!/usr/bin/env bash
# Builds Kantrel into build/ (Release), or into the folder and with the cmake
# options given: scripts/build.sh build-asan -DKANTREL_SANITIZE=address,undefined
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$dir" -j"$(nproc)"
