#!/bin/sh
# The revision store's default bound on a full-size configuration: the
# sample router restored from the backup of the full generated tree (every
# file changes), then 49 sets. All 50 revisions must be kept within the
# default 1 MiB, the restore's included; prints the store's size and what
# `kestrel history` costs per revision.
#   revisions.sh KESTREL MAKE_TREE EXAMPLES
set -eu
kestrel=$1 make_tree=$2 examples=$3
out=$("$make_tree")
full=$(echo "$out" | sed -n 1p) backup=$(echo "$out" | sed -n 2p)
root=$(mktemp -d /tmp/kestrel-revisions-XXXXXX)
trap 'rm -rf "$root" "$full"' EXIT
cp -a "$examples/router/." "$root"
"$kestrel" --root "$root" restore "$backup" > /dev/null
for i in $(seq 1 49); do
    "$kestrel" --root "$root" set ssh "SSH_PORT=$((2000 + i))" > /dev/null
done
store=$root/var/data/kestrel/revisions
bytes=$(du -cb "$store"/*.h "$store"/*.m "$store/objects" | tail -1 | cut -f1)
kept=$("$kestrel" --root "$root" history | grep -c '^ *[0-9][0-9]*  ')
oldest=$("$kestrel" --root "$root" history --json | sed -n 's/.*"kind": "\(restore\)".*/\1/p' | head -1)
echo "revisions kept: $kept, store: $bytes bytes (bound 1048576), oldest kept: ${oldest:-not the restore}"
[ "$kept" -eq 50 ] && [ "$bytes" -le 1048576 ] && [ "$oldest" = restore ]
