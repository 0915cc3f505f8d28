#!/bin/sh
# Sizes of the installed binaries as the board gets them (stripped), and
# the libraries the command-line tool needs (readelf -d), against the
# targets. Reports only: a missed target is printed, never an error.
#
#   sh bench/sizes.sh BUILD_DIR [STRIP] [READELF]
#
# For the board: a MinSizeRel armhf build (scripts/cross.sh makes one in
# build/armhf-size) with arm-linux-gnueabihf-strip and -readelf.
set -u
dir=${1:?usage: sizes.sh BUILD_DIR [STRIP] [READELF]}
strip=${2:-strip}
readelf=${3:-readelf}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM
cache=$dir/CMakeCache.txt
[ -f "$cache" ] && sed -n 's/^CMAKE_BUILD_TYPE:STRING=/build type: /p; s/^CMAKE_CXX_COMPILER:[A-Z]*=/compiler: /p' "$cache"

# name, file below the build directory, target in KB (- for none)
printf '%-14s %10s %8s  %s\n' binary "stripped" target ""
for row in "kestrel tools/kestrel 250" "libkestrel libkestrel.so 200" "kestrel-web tools/kestrel-web -" \
           "libheron libheron.so -"; do
    # shellcheck disable=SC2086
    set -- $row
    f=$dir/$2
    if [ ! -e "$f" ]; then
        printf '%-14s %10s\n' "$1" missing
        continue
    fi
    cp -L "$f" "$tmp/$1"
    "$strip" --strip-all "$tmp/$1" 2>/dev/null || { printf '%-14s cannot strip\n' "$1"; continue; }
    bytes=$(wc -c <"$tmp/$1")
    kb=$(( (bytes + 1023) / 1024 ))
    note=""
    if [ "$3" != - ] && [ "$kb" -gt "$3" ]; then note="over target"; fi
    printf '%-14s %7s KB %5s KB  %s\n' "$1" "$kb" "$3" "$note"
done
for f in tools/kestrel tools/kestrel-web libkestrel.so; do
    [ -e "$dir/$f" ] || continue
    printf 'NEEDED %-16s %s\n' "$(basename "$f")" \
        "$("$readelf" -d "$dir/$f" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')"
done
needed=$("$readelf" -d "$dir/tools/kestrel" 2>/dev/null | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
if echo "$needed" | grep -Eq 'ssl|crypto|httplib|brotli'; then
    echo "kestrel needs an SSL, HTTP or brotli library: over target"
fi
exit 0
