#!/usr/bin/env bash
# Builds Kantrel's Debian package with CPack: the Release build in build/
# (or the folder given), then kantrel_<version>_<architecture>.deb in
# <folder>/package/, its dependencies found by dpkg-shlibdeps from the
# libraries the programs link. Prints the package's path.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
case $dir in /*) ;; *) dir=$PWD/$dir ;; esac
scripts/build.sh "$dir"
rm -rf "$dir/package"
(cd "$dir" && cpack -G DEB -B "$dir/package" >/dev/null 2>&1) || {
  echo "cpack failed; its log is in $dir/package/_CPack_Packages" >&2
  exit 1
}
ls "$dir"/package/kantrel_*.deb
