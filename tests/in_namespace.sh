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
exec unshare --mount --propagation private sh -c '
set -e
keep=$(mktemp -d /dev/shm/kestrel-ns.XXXXXX 2>/dev/null || mktemp -d)
mount -t tmpfs -o size=16m tmpfs "$keep"
# What the loader and the account lookup still need from /etc.
for f in ld.so.cache passwd group nsswitch.conf; do
    [ -e /etc/$f ] && cp -p /etc/$f "$keep/" || true
done
mount -t tmpfs -o size=4m tmpfs /etc
cp -p "$keep"/* /etc/ 2>/dev/null || true
mount -t tmpfs -o size=4m tmpfs /var
mount -t tmpfs -o size=4m tmpfs /tmp
umount "$keep" 2>/dev/null || true
KESTREL_NAMESPACE=1 exec "$@"
' sh "$@"
