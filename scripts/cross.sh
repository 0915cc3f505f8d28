#!/bin/sh
# Builds the library, the platform layer and every test for the router's
# 32-bit ARM board (armhf) and runs the tests under the user-mode emulator.
# Installs what is missing from Debian's packages when run as root.
# Environment: JOBS (parallel jobs, default: all cores), BUILD_TYPE
# (default RelWithDebInfo).
set -eu
cd "$(dirname "$0")/.."
. scripts/deps.sh
install_deps armhf

jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
dir=build/armhf

# The command-line tool needs only header-only libraries besides the
# library, so it is built and its tests run its binary through the
# emulator. The benchmarks are not built: they are no tests, and their
# library is only installed for the host.
cmake -S . -B "$dir" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE=cmake/armhf.cmake \
    -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
    -DKESTREL_WERROR=ON -DKESTREL_BENCH=OFF -DKESTREL_TOOL=ON
cmake --build "$dir" -j"$jobs"
ctest --test-dir "$dir" -j"$jobs" --output-on-failure

# What the board gets: the library, the tool and the page built for size
# (MinSizeRel), stripped, with the libraries the tool needs. Printed for
# the record; a size over its target does not fail the run.
size_dir=build/armhf-size
cmake -S . -B "$size_dir" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE=cmake/armhf.cmake -DCMAKE_BUILD_TYPE=MinSizeRel \
    -DKESTREL_WERROR=ON -DKESTREL_BENCH=OFF -DKESTREL_TESTS=OFF -DKESTREL_TOOL=ON
cmake --build "$size_dir" -j"$jobs" --target kestrel kestrel_tool kestrel_web_tool
sh bench/sizes.sh "$size_dir" arm-linux-gnueabihf-strip arm-linux-gnueabihf-readelf
