#!/usr/bin/env bats
# Recovery: on trees that leave it nothing free, after a reboot that gave
# a killed writer's process id to another process, on copied and moved
# trees.

bats_require_minimum_version 1.5.0
load helper

setup() {
    setup_tree
    setup_backups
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

@test "a restore killed past its commit point completes at once though its pid now runs, and never replays later" {
    command -v strace > /dev/null || skip "strace is not installed"
    [ -z "${KESTREL_EMULATOR:-}" ] || skip "strace injections do not reach through the emulator"
    unshare -p -f --mount-proc true 2> /dev/null || skip "no pid namespaces here"
    k set eth ETH_MTU=1300 > /dev/null
    # Killed as it puts its first file in place (the journal is committed):
    # in a pid namespace of its own, so that its process id is small.
    run unshare -p -f strace -f -qq -o /dev/null -e trace=renameat \
        -e inject=renameat:signal=KILL:when=2 "$KESTREL_BIN" --root "$ROOT" restore "$PLAIN"
    [ "$status" -ne 0 ]
    journal=$(ls "$ROOT/var/data/kestrel/journal" | grep '\.journal$')
    [ -n "$journal" ]
    writer=${journal%%-*}
    # After a reboot: an unrelated process runs under that id while the boot's
    # recovery runs and a new change is made; then it ends and recovery runs
    # again.
    run --separate-stderr unshare -p -f --mount-proc sh -euc '
        while :; do sleep 600 & [ "$!" -ge "$1" ] && break; kill "$!"; done
        [ "$!" -eq "$1" ]
        other=$!
        "$KESTREL_BIN" --root "$2" recover > /dev/null
        "$KESTREL_BIN" --root "$2" get eth ETH_MTU
        "$KESTREL_BIN" --root "$2" set eth ETH_MTU=1400 > /dev/null
        kill "$other"
        wait "$other" || :
        "$KESTREL_BIN" --root "$2" recover > /dev/null
        "$KESTREL_BIN" --root "$2" get eth ETH_MTU' _ "$writer" "$ROOT"
    echo "$stderr"
    [ "$status" -eq 0 ]
    [ "${lines[0]}" = 1500 ]
    [ "${lines[1]}" = 1400 ]
    [ -z "$(ls -A "$ROOT/var/data/kestrel/journal")" ]
    [ -z "$(find "$ROOT" -name '.kst-*')" ]
}

@test "recover of a copied tree completes the copy and leaves the original alone" {
    command -v strace > /dev/null || skip "strace is not installed"
    [ -z "${KESTREL_EMULATOR:-}" ] || skip "strace injections do not reach through the emulator"
    run strace -f -qq -o /dev/null -e trace=renameat -e inject=renameat:signal=KILL:when=2 \
        "$KESTREL_BIN" --root "$ROOT" restore "$PLAIN"
    [ "$status" -ne 0 ]
    [ -n "$(ls "$ROOT/var/data/kestrel/journal" | grep '\.journal$')" ]
    copy=$BATS_TEST_TMPDIR/copy
    cp -a "$ROOT" "$copy"
    before=$(tree_sum "$ROOT")
    run --separate-stderr kestrel --root "$copy" recover
    [ "$status" -eq 0 ]
    [ "$(tree_sum "$ROOT")" = "$before" ]
    [ -z "$(ls -A "$copy/var/data/kestrel/journal")" ]
    [ -z "$(find "$copy" -name '.kst-*')" ]
    [ "$(kestrel --root "$copy" get eth ETH_IPADDR)" = "$(grep '^ETH_IPADDR=' "$PLAIN" | cut -d= -f2)" ]
    # A moved tree completes where it is now.
    mv "$ROOT" "$BATS_TEST_TMPDIR/moved"
    kestrel --root "$BATS_TEST_TMPDIR/moved" recover > /dev/null
    [ "$(config_sum "$BATS_TEST_TMPDIR/moved")" = "$(config_sum "$copy")" ]
}
