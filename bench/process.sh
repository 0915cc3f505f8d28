#!/bin/sh
# Whole-process cost of the tool's everyday commands on the sample router:
# instructions of the entire process (dynamic loader, library constructors
# and exit included) counted by valgrind's callgrind, the syncs it makes
# (strace), and the libraries it loads. Each command runs on its own fresh
# copy of examples/router as the router has it after boot: `kestrel
# recover` ran (it marks every module live and stores every file once).
# The last row is the one change that pays for that itself: a set on a
# copy where recover never ran (no revision store yet). The counts mean
# something for an optimised build, as CI builds it
# (-DCMAKE_BUILD_TYPE=RelWithDebInfo).
#
#   sh bench/process.sh [KESTREL_BINARY]     (default build/tools/kestrel)
#
# The reference column holds the instruction counts of the equivalent
# commands of a small C configuration tool, measured once on the same kind
# of machine (they are not measured here); the target column is the ratio
# each command is held to.
set -eu
cd "$(dirname "$0")/.."
bin=$(readlink -f "${1:-build/tools/kestrel}")
examples=$PWD/examples
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
cache=$(dirname "$(dirname "$bin")")/CMakeCache.txt
[ -f "$cache" ] && sed -n 's/^CMAKE_BUILD_TYPE:STRING=/build type: /p' "$cache"
command -v valgrind >/dev/null || { echo "process.sh: valgrind is missing (sh scripts/deps.sh native)" >&2; exit 1; }

fresh() {
    rm -rf "$work/router"
    cp -r "$examples/router" "$work/router"
    [ "${2:-}" = first ] || "$bin" --root "$work/router" recover >/dev/null 2>&1 ||
        { echo "process.sh: recover failed" >&2; exit 1; }
}

# The command's arguments after --root, by name.
args() {
    case $1 in
    get) echo "get eth ETH_IPADDR" ;;
    show) echo "show eth" ;;
    set | set-first) echo "set eth ETH_MTU=1400" ;;
    restore) echo "restore $examples/backup.txt" ;;
    backup) echo "backup -o $work/out.backup" ;;
    esac
}

run_instr() {
    fresh "$1" "$2"
    # shellcheck disable=SC2046
    valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" \
        "$bin" --root "$work/router" $(args "$1") >/dev/null 2>"$work/cg.err" ||
        { cat "$work/cg.err" >&2; echo "process.sh: $1 failed" >&2; exit 1; }
    sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$work/cg.out"
}

run_syncs() {
    if ! command -v strace >/dev/null; then echo "-"; return; fi
    fresh "$1" "$2"
    # shellcheck disable=SC2046
    strace -f -c -o "$work/st.out" -e trace=fsync,fdatasync,sync_file_range,sync,syncfs \
        "$bin" --root "$work/router" $(args "$1") >/dev/null 2>&1 || { echo "-"; return; }
    awk '$NF == "total" && NF >= 5 { n = $4 } END { print n + 0 }' "$work/st.out"
}

# Libraries the process maps, as the dynamic loader reports them (its own,
# not those of the service scripts it runs: the first process id seen).
run_libs() {
    fresh "$1" "$2"
    # shellcheck disable=SC2046
    LD_DEBUG=libs "$bin" --root "$work/router" $(args "$1") 2>&1 >/dev/null |
        awk -F: '/calling init:/ { pid = $1 + 0; if (!first) first = pid;
                 if (pid == first) { n = split($0, p, "/"); print p[n] } }' |
        sort -u | tr '\n' ' '
}

# name, reference instructions (millions), target ratio
printf '%-8s %12s %10s %8s %8s %6s  %s\n' command instructions reference ratio target syncs \
    "libraries initialised"
for row in "get 0.88 4" "show 1.04 4" "set 2.61 2.5" "restore 19.29 1" "backup 18.83 1" \
    "set-first 2.61 2.5 first"; do
    # shellcheck disable=SC2086
    set -- $row
    n=$(run_instr "$1" "${4:-}")
    s=$(run_syncs "$1" "${4:-}")
    l=$(run_libs "$1" "${4:-}")
    echo "$1 $n $2 $3 $s" | awk '{ r = $2 / ($3 * 1e6);
        printf "%-8s %11.2fM %9.2fM %7.2fx %7.2fx %6s", $1, $2 / 1e6, $3, r, $4, $5 }'
    echo "  $l"
done
