#!/bin/sh
# Builds the libFuzzer targets with clang and runs each one briefly.
# FUZZ_SECONDS sets the time per target (default 20).
set -eu
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-20}
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKESTREL_FUZZ=ON -DKESTREL_TESTS=OFF -DKESTREL_BENCH=OFF -DKESTREL_TOOL=OFF >/dev/null
cmake --build build/fuzz -j"$(nproc 2>/dev/null || echo 2)"
for t in build/fuzz/fuzz/*_fuzz; do
    [ -x "$t" ] || continue
    name=$(basename "$t")
    mkdir -p "build/fuzz/corpus/$name"
    seeds=""
    [ -d "fuzz/seeds/$name" ] && seeds="fuzz/seeds/$name"
    echo "fuzzing $name for ${seeds:+seeded }${seconds}s"
    # The log goes to a file so that the fuzzer's own status decides: a
    # crash or a leak fails the run (a pipe into tail would hide it).
    log="build/fuzz/$name.log"
    if ! "$t" -max_total_time="$seconds" -max_len=65536 -print_final_stats=1 \
        "build/fuzz/corpus/$name" $seeds >"$log" 2>&1; then
        tail -n 60 "$log"
        echo "fuzzing $name failed (log: $log)" >&2
        exit 1
    fi
    tail -n 4 "$log"
done
