#!/bin/sh
# Instruction counts of the store's and the restore's main operations, with
# the lookup index and with the plain scan (valgrind's callgrind).
set -eu
bin=${1:-build/bench/icount}
count() {
    valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file=/dev/null \
        "$bin" "$@" 2>&1 | sed -n 's/.*Collected : \([0-9]*\).*/\1/p'| sort -n | tail -n 1
}
printf '%-28s %14s %14s\n' operation index scan
for op in "load settings.ipsec" "load settings.fw" "save settings.ipsec" "save settings.fw" \
          "perkey 250" "perkey 1000" "perkey 4000" "restore settings.ipsec" "complete"; do
    set -- $op
    printf '%-28s %14s %14s\n' "$op" "$(count "$@")" "$(count --scan "$@")"
done
for op in "ref-load settings.ipsec" "ref-load settings.fw" "ref-save settings.ipsec" \
          "ref-save settings.fw"; do
    set -- $op
    printf '%-28s %14s\n' "$op" "$(count "$@")"
done
