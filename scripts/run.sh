#!/usr/bin/env bash
# Installs what Kantrel needs, builds it and runs it. With arguments they go
# to kantrel as they are; without, it runs the demo (scripts/demo.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/build.sh build

if [ $# -gt 0 ]; then
  exec build/kantrel "$@"
fi
exec scripts/demo.sh
