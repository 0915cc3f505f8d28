#!/bin/sh
# Whole-process instruction counts (callgrind) of the tool's commands on the
# sample router restored from the full generated tree's backup: what a restore,
# a set, history and diff cost, with 1 and with 20 revisions. Within the
# restore's process: what recording its revision costs (hashing, compressing
# and writing every new file version, the header's key summary) against the
# library's own restore (its preview and its staged restore, the recording
# left out), from callgrind's inclusive counts (the tool built with its
# symbols: RelWithDebInfo).
#   tool_icount.sh KESTREL MAKE_TREE EXAMPLES
set -eu
kestrel=$1 make_tree=$2 examples=$3
count() { valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 | sed -n 's/.*Collected : \([0-9]*\).*/\1/p' | tail -1; }
# The inclusive count of the first function whose name holds $2.
inclusive() {
    callgrind_annotate --inclusive=yes "$1" 2> /dev/null |
        awk -v f="$2" 'index($0, f) { gsub(",", "", $1); print $1; found = 1; exit }
                       END { if (!found) print 0 }'
}
out=$("$make_tree"); full=$(echo "$out" | sed -n 1p); backup=$(echo "$out" | sed -n 2p)
r=$(mktemp -d /tmp/kic-XXXXXX)
cp -a "$examples/router/." "$r"
echo "history (empty store)               $(count "$kestrel" --root "$r" history)"
cg=$(mktemp /tmp/kic-cg-XXXXXX)
valgrind --tool=callgrind --callgrind-out-file="$cg" "$kestrel" --root "$r" restore "$backup" > /dev/null 2> "$cg.err" ||
    { cat "$cg.err" >&2; exit 1; }
echo "restore (full backup, every file)   $(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$cg.err" | tail -1)"
recording=$(inclusive "$cg" "tool::stage_record(")
staged=$(inclusive "$cg" ":complete_restore_staged ")
preview=$(inclusive "$cg" ":complete_restore_report ")
echo "  its revision's recording          $recording"
echo "  the library's restore             $((staged - recording + preview))"
rm -f "$cg" "$cg.err"
echo "history (1 entry)                   $(count "$kestrel" --root "$r" history)"
echo "set ssh SSH_PORT (2nd change)       $(count "$kestrel" --root "$r" set ssh SSH_PORT=2001)"
for i in $(seq 2 19); do "$kestrel" --root "$r" set ssh SSH_PORT=$((2000 + i)) > /dev/null; done
echo "set ssh SSH_PORT (21st change)      $(count "$kestrel" --root "$r" set ssh SSH_PORT=2100)"
echo "history (20 entries)                $(count "$kestrel" --root "$r" history)"
echo "diff 1 (the restore)                $(count "$kestrel" --root "$r" diff 1)"
rm -rf "$r" "$full"
