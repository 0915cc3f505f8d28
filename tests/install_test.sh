#!/bin/sh
# Installs the build into a scratch prefix (not /usr/local) and checks that
# what is installed works from there without LD_LIBRARY_PATH or ldconfig:
# the library finds libheron through its run path, the installed tool runs,
# and a C program builds against the install twice, through pkg-config (with
# a run path of its own, as the README says) and through CMake's
# find_package.
# Environment: CC (the C compiler, default cc), KESTREL_TOOLCHAIN (the CMake
# toolchain file of a cross build), KESTREL_EMULATOR (the command that runs
# the cross-built program), KESTREL_GENERATOR (the CMake generator of the
# build, used for the program's build too).
set -eu
build=$1
src=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
unset LD_LIBRARY_PATH
cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
export PKG_CONFIG_PATH="$tmp/prefix/lib/pkgconfig"
libdir=$(pkg-config --variable=libdir kestrel)
[ "$(cd "$libdir" && pwd -P)" = "$(cd "$tmp/prefix/lib" && pwd -P)" ]

# The run path is relative to the library itself, so it holds in any prefix.
readelf -d "$libdir/libkestrel.so" | grep -E 'R(UN)?PATH' | grep -Fq '[$ORIGIN]'
if [ -x "$tmp/prefix/bin/kestrel" ]; then
    readelf -d "$tmp/prefix/bin/kestrel" | grep -E 'R(UN)?PATH' | grep -Fq '[$ORIGIN/../lib]'
    ${KESTREL_EMULATOR:-} "$tmp/prefix/bin/kestrel" --root "$src/examples/router" get eth ETH_IPADDR |
        grep -qx '192\.168\.1\.1'
fi
# The page's own executable lies beside the tool, and the tool finds it
# there (an emulator cannot follow that exec, so it is run natively only).
if [ -x "$tmp/prefix/bin/kestrel-web" ]; then
    readelf -d "$tmp/prefix/bin/kestrel-web" | grep -E 'R(UN)?PATH' | grep -Fq '[$ORIGIN/../lib]'
    if [ -z "${KESTREL_EMULATOR:-}" ]; then
        "$tmp/prefix/bin/kestrel" serve --help | grep -q -- '--listen'
    fi
fi

"${CC:-cc}" -std=c11 -Wall -Werror -o "$tmp/pc" "$src/examples/print_module.c" \
    $(pkg-config --cflags --libs kestrel) -Wl,-rpath,"$libdir"
${KESTREL_EMULATOR:-} "$tmp/pc" "$src/examples/router" settings.eth ETH_IPADDR |
    grep -q '^ETH_IPADDR=192\.168\.1\.1$'

mkdir "$tmp/app"
cp "$src/examples/print_module.c" "$tmp/app/"
cat > "$tmp/app/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(app C)
find_package(kestrel REQUIRED)
add_executable(print_module print_module.c)
target_link_libraries(print_module PRIVATE kestrel::kestrel)
CMAKE
cmake -S "$tmp/app" -B "$tmp/app/build" -DCMAKE_PREFIX_PATH="$tmp/prefix" \
    ${KESTREL_GENERATOR:+-G "$KESTREL_GENERATOR"} \
    ${KESTREL_TOOLCHAIN:+-DCMAKE_TOOLCHAIN_FILE="$KESTREL_TOOLCHAIN"} >/dev/null
cmake --build "$tmp/app/build" >/dev/null
${KESTREL_EMULATOR:-} "$tmp/app/build/print_module" "$src/examples/router" settings.eth ETH_IPADDR |
    grep -q '^ETH_IPADDR=192\.168\.1\.1$'
echo "installed library, tool and headers work from $tmp/prefix without LD_LIBRARY_PATH"
