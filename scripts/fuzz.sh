#!/bin/sh
# Builds the libFuzzer targets with clang and runs each briefly (about 60 s
# in total; FUZZ_SECONDS overrides). New inputs go to a scratch directory;
# the seed corpus in fuzz/corpus is only read.
set -eu
cd "$(dirname "$0")/.."
. scripts/deps.sh
install_deps native

jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 4 ] && jobs=4
seconds=${FUZZ_SECONDS:-60}

CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTREL_FUZZ=ON \
    -DKESTREL_TESTS=OFF -DKESTREL_BENCH=OFF -DKESTREL_TOOL=OFF
cmake --build build/fuzz -j"$jobs" --target restore_fuzz

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT INT TERM
mkdir "$scratch/new" "$scratch/tmp"
TMPDIR="$scratch/tmp" build/fuzz/fuzz/restore_fuzz \
    -max_total_time="$seconds" -max_len=65536 -timeout=20 \
    -print_final_stats=1 "$scratch/new" fuzz/corpus/restore
