#!/bin/sh
# Whole-process instruction counts (callgrind) of the tool's commands on the
# sample router restored from the full generated tree's backup: what a restore,
# a set, history and diff cost, with 1 and with 20 revisions.
#   tool_icount.sh KESTREL MAKE_TREE EXAMPLES
set -eu
kestrel=$1 make_tree=$2 examples=$3
count() { valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 | sed -n 's/.*Collected : \([0-9]*\).*/\1/p' | tail -1; }
out=$("$make_tree"); full=$(echo "$out" | sed -n 1p); backup=$(echo "$out" | sed -n 2p)
r=$(mktemp -d /tmp/kic-XXXXXX)
cp -a "$examples/router/." "$r"
echo "history (empty store)               $(count "$kestrel" --root "$r" history)"
echo "restore (full backup, every file)   $(count "$kestrel" --root "$r" restore "$backup")"
echo "history (1 entry)                   $(count "$kestrel" --root "$r" history)"
echo "set ssh SSH_PORT (2nd change)       $(count "$kestrel" --root "$r" set ssh SSH_PORT=2001)"
for i in $(seq 2 19); do "$kestrel" --root "$r" set ssh SSH_PORT=$((2000 + i)) > /dev/null; done
echo "set ssh SSH_PORT (21st change)      $(count "$kestrel" --root "$r" set ssh SSH_PORT=2100)"
echo "history (20 entries)                $(count "$kestrel" --root "$r" history)"
echo "diff 1 (the restore)                $(count "$kestrel" --root "$r" diff 1)"
rm -rf "$r" "$full"
