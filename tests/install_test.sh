#!/bin/sh
# Installs the build into a scratch prefix and builds a C program against
# it twice: through pkg-config and through CMake's find_package.
# Environment: CC (the C compiler, default cc), KESTREL_TOOLCHAIN (the CMake
# toolchain file of a cross build), KESTREL_EMULATOR (the command that runs
# the cross-built program).
set -eu
build=$1
src=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
export PKG_CONFIG_PATH="$tmp/prefix/lib/pkgconfig"
libdir=$(pkg-config --variable=libdir kestrel)
"${CC:-cc}" -std=c11 -Wall -Werror -o "$tmp/pc" "$src/examples/print_module.c" \
    $(pkg-config --cflags --libs kestrel)
LD_LIBRARY_PATH="$libdir" ${KESTREL_EMULATOR:-} "$tmp/pc" "$src/examples/router" settings.eth ETH_IPADDR |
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
    ${KESTREL_TOOLCHAIN:+-DCMAKE_TOOLCHAIN_FILE="$KESTREL_TOOLCHAIN"} >/dev/null
cmake --build "$tmp/app/build" >/dev/null
LD_LIBRARY_PATH="$libdir" ${KESTREL_EMULATOR:-} "$tmp/app/build/print_module" "$src/examples/router" settings.eth ETH_IPADDR |
    grep -q '^ETH_IPADDR=192\.168\.1\.1$'
echo "installed headers and libraries link through pkg-config and CMake"
