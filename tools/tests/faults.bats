#!/usr/bin/env bats
# One failing system call (EIO) or one SIGKILL at every call of `set` (of
# one module and across modules), of a plain and an encrypted restore of the
# sample backup, of a rollback, a revert, a set that trims the revision
# store, and of the rollback that
# recover carries out at boot for a change whose watchdog is gone, on copies
# of the sample tree (each point followed by `kestrel recover`): each ends
# with the old or the new tree, exit 0 only with the new one, the newest
# revision's manifest matching the files, nothing temporary or decrypted
# left. The sweep itself is fault_sweep.sh (see there).
#
# Each command is swept twice: with strace injecting from outside, and
# ("seam" in the test's name) with the tool's own fault seam
# (KESTREL_FAULT), which needs no tracer and so runs under the emulator of
# a cross build as well; the seam's sweeps take every call up to 40 of a
# kind and every 32nd of the others (KESTREL_SEAM_STRIDE).
#
# Every point of `set`; the restores at every point of the calls they make
# up to 40 times and at every 8th of the others (about two minutes on two
# cores, in all six tests). KESTREL_FAULTS_FULL=1 sweeps every point of the restores too;
# KESTREL_FAULT_JOBS sets how many points run at once (2).

bats_require_minimum_version 1.5.0
load helper

setup() {
    printf 'kestrel-demo\n' > "$BATS_TEST_TMPDIR/pw"
    SEAM_STRIDE=${KESTREL_SEAM_STRIDE:-32}
    JOBS=${KESTREL_FAULT_JOBS:-2}
    [[ "$BATS_TEST_DESCRIPTION" == *", seam "* ]] && return
    # Under an emulator strace would count and break the emulator's own
    # calls, not the program's.
    [ -z "${KESTREL_EMULATOR:-}" ] || skip "strace injections do not reach through the emulator"
    command -v strace > /dev/null || skip "strace is not installed"
    strace -f -qq -o /dev/null true 2> /dev/null || skip "strace cannot trace here (ptrace refused)"
    STRIDE=8
    [ "${KESTREL_FAULTS_FULL:-0}" = 1 ] && STRIDE=1
    return 0
}

sweep() {
    run "$BATS_TEST_DIRNAME/fault_sweep.sh" -j "$JOBS" "$@"
    echo "$output" | head -c 20000
    [ "$status" -eq 0 ]
    [[ "$output" == *"passed: "* ]]
}

# The same through the tool's own seam.
seam_sweep() {
    sweep -x seam -s "$SEAM_STRIDE" "$@"
}

# One test per command and fault kind; ctest runs each as an entry of its
# own (tools/CMakeLists.txt), so that -j spreads them.
@test "set, EIO: every single failing call leaves the old or the new module file" {
    sweep -m eio "$KESTREL_EXAMPLES/router" "$BATS_TEST_TMPDIR/w" -- set eth ETH_MTU=1400
}

@test "set, kill: every single kill point, then recover, leaves the old or the new module file" {
    sweep -m kill "$KESTREL_EXAMPLES/router" "$BATS_TEST_TMPDIR/w" -- set eth ETH_MTU=1400
}

@test "set across modules, EIO: every single failing call leaves both files old or both new" {
    sweep -m eio -s "$STRIDE" "$KESTREL_EXAMPLES/router" "$BATS_TEST_TMPDIR/w" -- \
        set ETH_MTU=1400 NTP_PRIMARY_SERVER=ntp.example.net
}

@test "set across modules, kill: every single kill point, then recover, leaves both files old or both new" {
    sweep -m kill -s "$STRIDE" "$KESTREL_EXAMPLES/router" "$BATS_TEST_TMPDIR/w" -- \
        set ETH_MTU=1400 NTP_PRIMARY_SERVER=ntp.example.net
}

@test "plain restore, EIO: every single failing call lands whole or not at all" {
    sweep -m eio -s "$STRIDE" "$KESTREL_EXAMPLES/router" "$BATS_TEST_TMPDIR/w" -- \
        restore "$KESTREL_EXAMPLES/backup.txt"
}

@test "plain restore, kill: every single kill point, then recover, lands whole or not at all" {
    sweep -m kill -s "$STRIDE" "$KESTREL_EXAMPLES/router" "$BATS_TEST_TMPDIR/w" -- \
        restore "$KESTREL_EXAMPLES/backup.txt"
}

@test "encrypted restore, EIO: every single failing call lands whole or not at all, and no decrypted copy stays" {
    sweep -m eio -s "$STRIDE" "$KESTREL_EXAMPLES/router" "$BATS_TEST_TMPDIR/w" -- \
        restore --password-file "$BATS_TEST_TMPDIR/pw" "$KESTREL_EXAMPLES/backup.enc"
}

@test "encrypted restore, kill: every single kill point, then recover, lands whole or not at all, and no decrypted copy stays" {
    sweep -m kill -s "$STRIDE" "$KESTREL_EXAMPLES/router" "$BATS_TEST_TMPDIR/w" -- \
        restore --password-file "$BATS_TEST_TMPDIR/pw" "$KESTREL_EXAMPLES/backup.enc"
}

# A tree with three revisions: eth, ipsec, eth again.
three_revisions() {
    local t=$BATS_TEST_TMPDIR/three
    cp -a "$KESTREL_EXAMPLES/router" "$t"
    kestrel --root "$t" set eth ETH_MTU=1400 > /dev/null
    kestrel --root "$t" set ipsec IPSEC2_MTU=1380 > /dev/null
    kestrel --root "$t" set eth ETH_IPADDR=192.168.1.21 ETH_MTU=1300 > /dev/null
    echo "$t"
}

@test "rollback, EIO: every single failing call lands whole or not at all" {
    sweep -m eio -s "$STRIDE" "$(three_revisions)" "$BATS_TEST_TMPDIR/w" -- rollback 1
}

@test "rollback, kill: every single kill point, then recover, lands whole or not at all" {
    sweep -m kill -s "$STRIDE" "$(three_revisions)" "$BATS_TEST_TMPDIR/w" -- rollback 1
}

@test "revert, EIO: every single failing call lands whole or not at all" {
    sweep -m eio -s "$STRIDE" "$(three_revisions)" "$BATS_TEST_TMPDIR/w" -- revert 2
}

@test "revert, kill: every single kill point, then recover, lands whole or not at all" {
    sweep -m kill -s "$STRIDE" "$(three_revisions)" "$BATS_TEST_TMPDIR/w" -- revert 2
}

# A store bounded to two revisions: the set drops the oldest.
trimmed_store() {
    local t
    t=$(three_revisions)
    printf 'REVISIONS_MAX=2\n' > "$t/var/data/kestrel/revisions.conf"
    echo "$t"
}

@test "trimming set, EIO: every single failing call of a set that trims the store lands whole or not at all" {
    sweep -m eio -s "$STRIDE" "$(trimmed_store)" "$BATS_TEST_TMPDIR/w" -- set gre GRE_ENABLED=1
}

@test "trimming set, kill: every single kill point of a set that trims the store, then recover, lands whole or not at all" {
    sweep -m kill -s "$STRIDE" "$(trimmed_store)" "$BATS_TEST_TMPDIR/w" -- set gre GRE_ENABLED=1
}

# A change waiting for confirmation whose watchdog is gone, as after a
# reboot: recover at boot rolls it back.
orphaned_change() {
    local t pid
    t=$(three_revisions)
    kestrel --root "$t" set eth ETH_MTU=1280 --apply --confirm 3600 > /dev/null
    pid=$(cut -d' ' -f1 "$t/var/run/kestrel-confirm.pid")
    kill -9 "$pid"
    while kill -0 "$pid" 2> /dev/null; do sleep 0.05; done
    echo "$t"
}

@test "recover at boot, EIO: the rollback of a change whose watchdog is gone is finished after any failing call" {
    sweep -m eio -b -s "$STRIDE" "$(orphaned_change)" "$BATS_TEST_TMPDIR/w" -- recover
}

@test "recover at boot, kill: the rollback of a change whose watchdog is gone is finished after any kill" {
    sweep -m kill -b -s "$STRIDE" "$(orphaned_change)" "$BATS_TEST_TMPDIR/w" -- recover
}

# ---- The same commands through the tool's own fault seam ---------------------

@test "set, seam EIO: every failing call leaves the old or the new module file" {
    seam_sweep -m eio "$KESTREL_EXAMPLES/router" "$BATS_TEST_TMPDIR/w" -- set eth ETH_MTU=1400
}

@test "set, seam kill: every kill, then recover, leaves the old or the new module file" {
    seam_sweep -m kill "$KESTREL_EXAMPLES/router" "$BATS_TEST_TMPDIR/w" -- set eth ETH_MTU=1400
}

@test "set across modules, seam EIO: every failing call leaves both files old or both new" {
    seam_sweep -m eio "$KESTREL_EXAMPLES/router" "$BATS_TEST_TMPDIR/w" -- \
        set ETH_MTU=1400 NTP_PRIMARY_SERVER=ntp.example.net
}

@test "set across modules, seam kill: every kill, then recover, leaves both files old or both new" {
    seam_sweep -m kill "$KESTREL_EXAMPLES/router" "$BATS_TEST_TMPDIR/w" -- \
        set ETH_MTU=1400 NTP_PRIMARY_SERVER=ntp.example.net
}

@test "encrypted restore, seam EIO: every failing call lands whole or not at all, and no decrypted copy stays" {
    seam_sweep -m eio "$KESTREL_EXAMPLES/router" "$BATS_TEST_TMPDIR/w" -- \
        restore --password-file "$BATS_TEST_TMPDIR/pw" "$KESTREL_EXAMPLES/backup.enc"
}

@test "encrypted restore, seam kill: every kill, then recover, lands whole or not at all, and no decrypted copy stays" {
    seam_sweep -m kill "$KESTREL_EXAMPLES/router" "$BATS_TEST_TMPDIR/w" -- \
        restore --password-file "$BATS_TEST_TMPDIR/pw" "$KESTREL_EXAMPLES/backup.enc"
}

@test "rollback, seam EIO: every failing call lands whole or not at all" {
    seam_sweep -m eio "$(three_revisions)" "$BATS_TEST_TMPDIR/w" -- rollback 1
}

@test "rollback, seam kill: every kill, then recover, lands whole or not at all" {
    seam_sweep -m kill "$(three_revisions)" "$BATS_TEST_TMPDIR/w" -- rollback 1
}

@test "revert, seam EIO: every failing call lands whole or not at all" {
    seam_sweep -m eio "$(three_revisions)" "$BATS_TEST_TMPDIR/w" -- revert 2
}

@test "revert, seam kill: every kill, then recover, lands whole or not at all" {
    seam_sweep -m kill "$(three_revisions)" "$BATS_TEST_TMPDIR/w" -- revert 2
}

@test "trimming set, seam EIO: every failing call of a set that trims the store lands whole or not at all" {
    seam_sweep -m eio "$(trimmed_store)" "$BATS_TEST_TMPDIR/w" -- set gre GRE_ENABLED=1
}

@test "trimming set, seam kill: every kill of a set that trims the store, then recover, lands whole or not at all" {
    seam_sweep -m kill "$(trimmed_store)" "$BATS_TEST_TMPDIR/w" -- set gre GRE_ENABLED=1
}

@test "recover at boot, seam EIO: the rollback of a change whose watchdog is gone is finished after any failing call" {
    seam_sweep -m eio -b "$(orphaned_change)" "$BATS_TEST_TMPDIR/w" -- recover
}

@test "recover at boot, seam kill: the rollback of a change whose watchdog is gone is finished after any kill" {
    seam_sweep -m kill -b "$(orphaned_change)" "$BATS_TEST_TMPDIR/w" -- recover
}
