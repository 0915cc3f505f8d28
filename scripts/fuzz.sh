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
    "$t" -max_total_time="$seconds" -max_len=65536 -print_final_stats=1 \
        "build/fuzz/corpus/$name" $seeds 2>&1 | tail -n 4
done
