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
cmake --build build-fuzz -j"$(nproc)" --target $(printf 'fuzz_%s ' $targets)
# One target a core at once: each still gets its whole time on a core of
# its own.
fuzz() {
  local target=$1 work
  work=$(mktemp -d)
  if ! ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
      "build-fuzz/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=4096 -timeout=10 -close_fd_mask=2 \
      -artifact_prefix="$work/" -print_final_stats=1 "$work" "tests/fuzz/corpus/$target" \
      >"$work/log" 2>&1; then
    # Each target's lines together, whichever ends first.
    { echo "== fuzz_$target for ${seconds}s"; tail -n 40 "$work/log"
      echo "fuzz_$target failed; the input is in $work"; } > "$work/summary"
    cat "$work/summary" >&2
    return 1
  fi
  { echo "== fuzz_$target for ${seconds}s"
    grep -E 'stat::number_of_executed_units|Done' "$work/log" | tail -n 2 || true; } > "$work/summary"
  cat "$work/summary"
  rm -rf "$work"
}
status=0
running=0
for target in $targets; do
  if [ "$running" -ge "$(nproc)" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
  fuzz "$target" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
exit $status
