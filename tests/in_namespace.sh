#!/bin/sh
# Runs a command in a private mount namespace with fresh tmpfs over /etc,
# /var and /tmp, so tests can use the library's real paths without touching
# the machine's files. Exits 77 (skipped) where namespaces are unavailable.
if [ "$(id -u)" != 0 ] || ! command -v unshare >/dev/null 2>&1; then
    echo "namespace tests skipped: need root and unshare" >&2
    exit 77
fi
if ! unshare --mount --propagation private true 2>/dev/null; then
    echo "namespace tests skipped: mount namespaces unavailable here" >&2
    exit 77
fi
# A scratch directory outside the covered ones, removed again afterwards.
keep=$(mktemp -d /dev/shm/kestrel-ns.XXXXXX 2>/dev/null || mktemp -d)
KEEP=$keep unshare --mount --propagation private sh -c '
set -e
keep=$KEEP
mount -t tmpfs -o size=16m tmpfs "$keep"
mkdir "$keep/etc" "$keep/hold"
# What the loader and the account lookup still need from /etc.
for f in ld.so.cache passwd group nsswitch.conf; do
    [ -e /etc/$f ] && cp -p /etc/$f "$keep/etc/" || true
done
# The command, its libraries and the working directory may live below one of
# the directories about to be covered (a build tree under /tmp): hold their
# top directories aside and put them back on the fresh tmpfs.
held=""
for p in "$PWD" "$@"; do
    case "$p" in /etc/?*|/var/?*|/tmp/?*) ;; *) continue ;; esac
    [ -e "$p" ] || continue
    top=$(printf "%s\n" "$p" | cut -d/ -f1-3)
    case " $held " in *" $top "*) continue ;; esac
    n=$(printf "%s\n" $held | grep -c . || true)
    mkdir "$keep/hold/$n"
    mount --bind "$top" "$keep/hold/$n"
    held="$held $top"
done
mount -t tmpfs -o size=4m tmpfs /etc
cp -p "$keep"/etc/* /etc/ 2>/dev/null || true
mount -t tmpfs -o size=4m tmpfs /var
mount -t tmpfs -o size=4m tmpfs /tmp
n=0
for top in $held; do
    mkdir -p "$top"
    mount --bind "$keep/hold/$n" "$top"
    n=$((n + 1))
done
status=0
KESTREL_NAMESPACE=1 "$@" || status=$?
exit $status
' sh "$@"
status=$?
rmdir "$keep" 2>/dev/null || true
exit $status
