#!/usr/bin/env bash
# Writes docs/configuration.md again from the key tables (each key's
# description lives beside the code that reads it) and the page's template,
# tools/config_doc/configuration.md.in. The build folder is build/ or the
# one given.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$dir" --target kantrel-config-doc -j"$(nproc)" >/dev/null
page=$(mktemp)
trap 'rm -f "$page"' EXIT
"$dir/kantrel-config-doc" tools/config_doc/configuration.md.in > "$page"
cp "$page" docs/configuration.md
echo "docs/configuration.md written"
