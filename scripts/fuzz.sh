#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time:
# scripts/fuzz.sh [SECONDS-PER-TARGET]. The seed corpus in tests/fuzz/corpus
# is only read; what a run discovers stays in a temporary folder.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DKANTREL_FUZZ=ON >/dev/null
targets=$(cd tests/fuzz/corpus && ls)
for target in $targets; do
  cmake --build build-fuzz -j"$(nproc)" --target "fuzz_$target"
done
status=0
for target in $targets; do
  work=$(mktemp -d)
  echo "== fuzz_$target for ${seconds}s"
  if ! ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
      "build-fuzz/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=4096 -timeout=10 -close_fd_mask=2 \
      -artifact_prefix="$work/" -print_final_stats=1 "$work" "tests/fuzz/corpus/$target" \
      >"$work/log" 2>&1; then
    tail -n 40 "$work/log"
    echo "fuzz_$target failed; the input is in $work" >&2
    status=1
  else
    grep -E 'stat::number_of_executed_units|Done' "$work/log" | tail -n 2 || true
    rm -rf "$work"
  fi
done
exit $status
