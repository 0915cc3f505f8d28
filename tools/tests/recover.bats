#!/usr/bin/env bats
# Recovery on trees that leave it nothing free.

bats_require_minimum_version 1.5.0
load helper

setup() {
    setup_tree
}

# Runs a shell script in a private mount namespace (mounts made there go
# with it); skips where there is none.
in_mount_ns() {
    unshare -m --propagation private true 2> /dev/null || skip "no mount namespaces here"
    run --separate-stderr unshare -m --propagation private sh -euc "$1"
}

@test "recover with nothing to recover needs no free inode, on a tree never locked" {
    # A tmpfs with room for the tree and not one inode more.
    [ ! -e "$ROOT/var/lock" ] || rm -rf "$ROOT/var/lock"
    count=$(find "$ROOT" | wc -l)
    in_mount_ns "
        m='$BATS_TEST_TMPDIR/full'
        mkdir -p \"\$m\"
        mount -t tmpfs -o size=8m,nr_inodes=$((count + 8)) tmpfs \"\$m\"
        cp -a '$ROOT' \"\$m/r\"
        i=0
        while touch \"\$m/fill\$i\" 2> /dev/null; do i=\$((i + 1)); done
        ! mkdir \"\$m/probe\" 2> /dev/null
        \${KESTREL_EMULATOR:-} '$KESTREL_BIN' --root \"\$m/r\" recover
        echo recovered
        \${KESTREL_EMULATOR:-} '$KESTREL_BIN' --root \"\$m/r\" get eth ETH_MTU"
    echo "$stderr"
    [ "$status" -eq 0 ]
    [ "${lines[0]}" = recovered ]
}
