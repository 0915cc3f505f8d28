#!/usr/bin/env bats
# Restores far larger than the sample: what a set holds open does not grow
# with its files.

bats_require_minimum_version 1.5.0
load helper

setup() {
    setup_tree
}

@test "a backup naming 10,000 users with keys restores under ulimit -n 256" {
    awk 'BEGIN { for (i = 1; i <= 10000; i++)
                     printf "PUBKEY=user%d:ssh-ed25519 AAAAC3NzaKey%d user%d@desk\n", i, i, i }' \
        > "$BATS_TEST_TMPDIR/many.txt"
    # On a tmpfs of its own (in a private mount namespace) where there is
    # one: ten thousand synced files cost on a disk (and the revision
    # keeps each one's version as well).
    if unshare -m --propagation private true 2> /dev/null; then
        run --separate-stderr unshare -m --propagation private sh -euc "
            mount -t tmpfs -o size=192m tmpfs '$BATS_TEST_TMPDIR/tmp'
            cp -a '$ROOT' '$BATS_TEST_TMPDIR/tmp/r'
            ulimit -n 256
            \${KESTREL_EMULATOR:-} '$KESTREL_BIN' --root '$BATS_TEST_TMPDIR/tmp/r' restore '$BATS_TEST_TMPDIR/many.txt'
            ls '$BATS_TEST_TMPDIR/tmp/r/var/data/authorized_keys' | wc -l
            cat '$BATS_TEST_TMPDIR/tmp/r/var/data/authorized_keys/user9999'"
    else
        run --separate-stderr sh -euc "
            ulimit -n 256
            \${KESTREL_EMULATOR:-} '$KESTREL_BIN' --root '$ROOT' restore '$BATS_TEST_TMPDIR/many.txt'
            ls '$ROOT/var/data/authorized_keys' | wc -l
            cat '$ROOT/var/data/authorized_keys/user9999'"
    fi
    echo "$stderr" | tail -3
    [ "$status" -eq 0 ]
    [[ "$output" == *"restored: 10001 files changed"* ]]
    [ "${lines[-2]}" -eq 10000 ]
    [ "${lines[-1]}" = "ssh-ed25519 AAAAC3NzaKey9999 user9999@desk" ]
}

@test "a restore that runs out of inodes anywhere names the file and the reason" {
    unshare -m --propagation private true 2> /dev/null || skip "no mount namespaces here"
    count=$(find "$ROOT" | wc -l)
    # From no inode free to enough: every run that fails says which file
    # and why; one with room restores.
    # (The revision store takes some 70 inodes: one object per file.)
    for free in $(seq 0 19) 30 45 60 80 100; do
        run --separate-stderr unshare -m --propagation private sh -euc "
            m='$BATS_TEST_TMPDIR/full'
            mkdir -p \"\$m\"
            mount -t tmpfs -o size=16m,nr_inodes=$((count + 130)) tmpfs \"\$m\"
            cp -a '$ROOT' \"\$m/r\"
            \${KESTREL_EMULATOR:-} '$KESTREL_BIN' --root \"\$m/r\" get eth ETH_MTU > /dev/null
            i=0
            while touch \"\$m/f\$i\" 2> /dev/null; do i=\$((i + 1)); done
            i=0
            while [ \$i -lt $free ]; do rm \"\$m/f\$i\"; i=\$((i + 1)); done
            exec \${KESTREL_EMULATOR:-} '$KESTREL_BIN' --root \"\$m/r\" restore '$KESTREL_EXAMPLES/backup.txt'"
        echo "$free free: $status $stderr"
        if [ "$status" -ne 0 ]; then
            [ "$status" -eq 1 ]
            [[ "$stderr" == *": No space left on device"* ]]
            last=$(echo "$stderr" | tail -1)
            # Ended by the library's failure: a file is named before it.
            if [ "$last" = "kestrel: restore failed; nothing was changed" ]; then
                [[ "$stderr" == *"kestrel: cannot write "*": No space left on device"* ]]
            fi
        else
            restored=1
        fi
    done
    [ "${restored:-0}" = 1 ]
}
