#!/usr/bin/env bash
# Builds Kantrel and runs every test: the whole suite on the Release build,
# the unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer,
# the threaded tests under ThreadSanitizer, and each fuzz target for a minute.
# Window tests start X servers of their own.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

# gold links the test programs several times faster than the default linker.
gold=-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=gold
scripts/build.sh build $gold
# Each sanitizer build holds only what its label's tests run. Line tables
# are all their reports need, and -O1 compiles in about half the time of
# -O2 with full debug information.
sanitized=($gold -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG")
scripts/build.sh build-asan "${sanitized[@]}" -DKANTREL_SANITIZE=address,undefined kantrel_tests_unit
scripts/build.sh build-tsan "${sanitized[@]}" -DKANTREL_SANITIZE=thread kantrel_tests_threaded

export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}

export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp"

status=0
echo "== all tests (Release build)"
ctest --test-dir build --output-on-failure -j2 || status=1
echo "== unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
ctest --test-dir build-asan --output-on-failure -L unit -j2 || status=1
echo "== threaded tests under ThreadSanitizer"
ctest --test-dir build-tsan --output-on-failure -L threaded -j2 || status=1
echo "== fuzzing (a bounded time per target)"
scripts/fuzz.sh 60 || status=1
exit $status
