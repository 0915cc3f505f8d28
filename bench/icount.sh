#!/bin/sh
# Instruction counts of the store's and the restore's main operations, with
# the lookup index and with the plain scan (valgrind's callgrind), and the
# ratios that the store is held to. The counts mean something for an
# optimised build, as CI builds it (-DCMAKE_BUILD_TYPE=RelWithDebInfo);
# an unoptimised build counts every inline helper as a call.
set -eu
bin=${1:-build/bench/icount}
cache=$(dirname "$(dirname "$bin")")/CMakeCache.txt
[ -f "$cache" ] && sed -n 's/^CMAKE_BUILD_TYPE:STRING=/build type: /p' "$cache"
count() {
    valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file=/dev/null \
        "$bin" "$@" 2>&1 | sed -n 's/.*Collected : \([0-9]*\).*/\1/p'| sort -n | tail -n 1
}
printf '%-28s %14s %14s\n' operation index scan
for op in "load settings.ipsec" "load settings.fw" "load settings.fw6" "save settings.ipsec" \
          "save settings.fw" "perkey 250" "perkey 1000" "perkey 4000" \
          "restore settings.ipsec" "complete"; do
    set -- $op
    printf '%-28s %14s %14s\n' "$op" "$(count "$@")" "$(count --scan "$@")"
done
for op in "ref-load settings.ipsec" "ref-load settings.fw" "ref-load settings.fw6" \
          "ref-save settings.ipsec" "ref-save settings.fw" "ref-restore"; do
    set -- $op
    printf '%-28s %14s\n' "$op" "$(count "$@")"
done
# Load: at most 2 times its reference. Complete restore: at least 50 times
# fewer than one scan of the backup per key. Per key: flat.
for m in ipsec fw fw6; do
    printf 'load %-8s / reference %8s\n' $m \
        "$(echo "$(count load settings.$m) $(count ref-load settings.$m)" | awk '{printf "%.2fx", $1 / $2}')"
done
printf 'scans per key / complete   %8s\n' \
    "$(echo "$(count ref-restore) $(count complete)" | awk '{printf "%.1fx", $1 / $2}')"
for n in 250 1000 4000; do
    printf 'perkey %-5s per key       %8s\n' $n "$(count perkey $n | awk -v n=$n '{printf "%.0f", $1 / n}')"
done
