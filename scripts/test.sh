#!/bin/sh
# Installs what is missing from Debian's packages, builds everything and runs
# every test: native with warnings as errors, then under AddressSanitizer and
# UndefinedBehaviorSanitizer, and for the 32-bit ARM board under its
# emulator (scripts/cross.sh).
set -eu
cd "$(dirname "$0")/.."
. scripts/deps.sh
install_deps native

jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build/ci -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKESTREL_WERROR=ON
cmake --build build/ci -j"$jobs"
ctest --test-dir build/ci -j"$jobs" --output-on-failure
# The whole-process cost of the everyday commands, for the record (a
# figure over its target does not fail the run).
sh bench/process.sh build/ci/tools/kestrel || echo "bench/process.sh could not run"

cmake -S . -B build/san -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DKESTREL_WERROR=ON -DKESTREL_SANITIZE=ON -DKESTREL_BENCH=OFF
cmake --build build/san -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build/san -j"$jobs" --output-on-failure

# Brief fuzzing of the parsers that outside input reaches.
FUZZ_SECONDS=${FUZZ_SECONDS:-15} sh scripts/fuzz.sh

JOBS="$jobs" sh scripts/cross.sh
