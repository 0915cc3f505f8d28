#!/usr/bin/env bats
# The change history on copies of the sample router tree: entries for every
# kind of change, diff, revert, the bound, and apply with a rollback unless
# confirmed (a real watchdog process, real service scripts, real signals).

bats_require_minimum_version 1.5.0
load helper

setup() {
    setup_tree
    HIST=$ROOT/var/data/kestrel/history
    PIDFILE=$ROOT/var/run/kestrel-confirm.pid
}

teardown() {
    # A watchdog a failed test left behind must not outlive it.
    if [ -s "$PIDFILE" ]; then kill "$(cut -d' ' -f1 "$PIDFILE")" 2>/dev/null || true; fi
}

# Waits up to 10 s for the watchdog to finish (its pid file goes away).
wait_watchdog() {
    for _ in $(seq 100); do
        [ -e "$PIDFILE" ] || return 0
        sleep 0.1
    done
    echo "the watchdog is still there"
    return 1
}

# The stand-in services' log once it has $1 lines (hooks start the scripts
# without waiting for them), or as it is after 5 s.
runs() {
    for _ in $(seq 50); do
        [ "$(cat "$ROOT/runs.log" 2>/dev/null | wc -l)" -ge "$1" ] && break
        sleep 0.1
    done
    cat "$ROOT/runs.log"
}

# The entry numbers of kestrel history, newest first, on one line.
numbers() { k history | awk '/^ *[0-9]+  /{print $1}' | tr '\n' ' '; }

@test "every kind of change records an entry; secrets stay out of the command and the diff" {
    run --separate-stderr k set eth ETH_IPADDR=192.168.1.21 ETH2_IEEE8021X_PASSWORD=New-Dot1x-pass
    [ "$status" -eq 0 ]
    run --separate-stderr k profile alt1
    [ "$status" -eq 0 ]
    run --separate-stderr k revert 1
    [ "$status" -eq 0 ]
    [[ "$output" == *"reverted entry 1 as entry 3"* ]]
    [[ "$output" == *"apply the modules to make it take effect: eth"* ]]

    run --separate-stderr k history
    [ "$status" -eq 0 ]
    [ "$(numbers)" = "3 2 1 " ]
    echo "$output" | grep -Eq '^   3  [0-9-]{10} [0-9:]{8}  revert 1$'
    echo "$output" | grep -Eq '^   2  .*  profile alt1$'
    echo "$output" | grep -Eq '^   1  .*  set eth ETH_IPADDR=192.168.1.21 ETH2_IEEE8021X_PASSWORD=\*{8}$'
    echo "$output" | grep -Fq 'files: /etc/settings'
    # The revert puts back the file entry 1 changed, whatever the profile now.
    [ "$(echo "$output" | grep -c 'files: /etc/settings.eth$')" -eq 2 ]
    grep -qx 'ETH_IPADDR=192.168.1.1' "$ROOT/etc/settings.eth"

    run --separate-stderr k history --json
    [ "$(echo "$output" | jq -r '[.[].kind] | join(",")')" = "revert,profile,set" ]

    for n in 1 2 3; do
        run --separate-stderr k diff $n
        [ "$status" -eq 0 ]
        [[ "$output" != *"New-Dot1x-pass"* && "$output" != *"$(b64 New-Dot1x-pass)"* ]]
    done
    run --separate-stderr k diff 1
    [ "${lines[1]}" = "/etc/settings.eth" ]
    [ "${lines[2]}" = "  ETH_IPADDR: 192.168.1.1 -> 192.168.1.21" ]
    [ "${lines[3]}" = "  ETH2_IEEE8021X_PASSWORD: (secret changed)" ]
    run --separate-stderr k diff 2
    [ "${lines[2]}" = '  PROFILE: "" -> alt1' ]

    # Readable by root only: the entries hold whole files, secrets included.
    [ "$(stat -c %a "$HIST")" = 700 ]
    for f in "$HIST"/*.json; do [ "$(stat -c %a "$f")" = 600 ]; done

    run --separate-stderr k diff 9
    [ "$status" -eq 1 ]
    [[ "$stderr" == *"no history entry 9"* ]]
}

@test "diff decodes Base64 fields and names added and removed keys" {
    run --separate-stderr k set eth "ETH_IEEE8021X_CA_CERT=first line
second line"
    [ "$status" -eq 0 ]
    run --separate-stderr k diff 1
    [ "$status" -eq 0 ]
    [[ "$output" == *"  ETH_IEEE8021X_CA_CERT: "*" -> first line\\nsecond line"* ]]
    [[ "$output" != *"$(b64 'first line')"* ]]

    # A file edited by hand afterwards: the revert brings back a key the
    # edit dropped and drops one it added.
    sed -i 's/^ETH_MTU=.*/ETH_OLDKEY=5/' "$ROOT/etc/settings.eth"
    run --separate-stderr k revert 1
    run --separate-stderr k diff 2
    [[ "$output" == *"  ETH_MTU: added 1500"* ]]
    [[ "$output" == *"  ETH_OLDKEY: removed (was 5)"* ]]
    [[ "$output" == *"  ETH_IEEE8021X_CA_CERT: first line\nsecond line -> "* ]]
}

@test "revert puts back the exact bytes, mode and owner, and removes a file the change created" {
    f=$ROOT/etc/settings.eth
    chmod 0604 "$f"
    chown 1234:2345 "$f"
    cp -p "$f" "$BATS_TEST_TMPDIR/eth.before"
    rm "$ROOT/etc/settings.gre"

    run --separate-stderr k set eth ETH_IPADDR=192.168.1.27
    [ "$status" -eq 0 ]
    run --separate-stderr k set gre GRE_ENABLED=1
    [ "$status" -eq 0 ]
    [ -e "$ROOT/etc/settings.gre" ]
    # Someone changes mode and owner afterwards; revert restores them too.
    chmod 0600 "$f"
    chown 0:0 "$f"

    run --separate-stderr k revert 1
    [ "$status" -eq 0 ]
    cmp "$f" "$BATS_TEST_TMPDIR/eth.before"
    [ "$(stat -c '%a %u %g' "$f")" = "604 1234 2345" ]
    run --separate-stderr k diff 3
    [[ "$output" == *"mode and owner: 0600 0:0 -> 0604 1234:2345"* ]]

    run --separate-stderr k revert 2
    [ "$status" -eq 0 ]
    [ ! -e "$ROOT/etc/settings.gre" ]
    run --separate-stderr k diff 4
    [ "${lines[1]}" = "/etc/settings.gre (removed)" ]

    # The revert of a revert brings the change back.
    run --separate-stderr k revert 3
    grep -qx 'ETH_IPADDR=192.168.1.27' "$f"
    # Nothing to do when the files already are as before the entry.
    run --separate-stderr k revert 2
    [ "$status" -eq 0 ]
    [[ "$output" == *"already as before entry 2; nothing changed"* ]]
    [ "$(numbers)" = "5 4 3 2 1 " ]
}

@test "revert --apply runs the change hooks of the modules involved" {
    logging_service eth 0 settings.eth ETH_IPADDR
    run --separate-stderr k set eth ETH_IPADDR=192.168.1.27
    run --separate-stderr k revert 1 --apply
    [ "$status" -eq 0 ]
    [[ "$output" == *"applied: eth"* ]]
    [ "$(runs 1)" = "eth restart ETH_IPADDR=192.168.1.1" ]
}

@test "the history keeps the newest 20 entries and at most 256 KB, oldest dropped first" {
    for i in $(seq 1 24); do
        k set eth "ETH_MTU=$((1000 + i))" > /dev/null
    done
    [ "$(numbers)" = "$(seq 24 -1 5 | tr '\n' ' ')" ]
    [ "$(ls "$HIST" | wc -l)" -eq 20 ]
    run --separate-stderr k diff 5
    [ "${lines[2]}" = "  ETH_MTU: 1004 -> 1005" ]
    run --separate-stderr k diff 4
    [ "$status" -eq 1 ]

    # Large entries: a 40 KB certificate, stored Base64 in the module file,
    # which the entry holds Base64 again: only a few entries fit.
    cert=$(head -c 30000 /dev/urandom | base64 -w 76)
    for i in 1 2 3 4; do
        k set eth "ETH_IEEE8021X_CA_CERT=$cert
$i" > /dev/null
    done
    [ "$(du -cb "$HIST"/*.json | tail -1 | cut -f1)" -le 262144 ]
    newest=$(numbers | cut -d' ' -f1)
    [ "$newest" -eq 28 ]
    # The kept entries are the newest ones, without gaps.
    kept=$(numbers)
    [ "$kept" = "$(seq 28 -1 $((28 - $(echo $kept | wc -w) + 1)) | tr '\n' ' ')" ]
    [ "$(echo $kept | wc -w)" -lt 20 ]
    # The newest entry alone may exceed the bound: it stays.
    head -c 300000 /dev/urandom | base64 -w0 | sed 's/^/ETH_JUNK=/' >> "$ROOT/etc/settings.eth"
    k set eth ETH_MTU=1400 > /dev/null
    [ "$(numbers)" = "29 " ]
    k revert 29 > /dev/null
    [ "$(numbers)" = "30 " ]
}

@test "a change not confirmed in time is rolled back and its hooks run again" {
    logging_service eth 0 settings.eth ETH_IPADDR
    cp -p "$ROOT/etc/settings.eth" "$BATS_TEST_TMPDIR/eth.before"
    run --separate-stderr k set eth ETH_IPADDR=192.168.1.99 --apply --confirm 1
    [ "$status" -eq 0 ]
    [[ "$output" == *"run kestrel confirm within 1 s, or entry 1 is rolled back"* ]]
    [ -s "$PIDFILE" ]
    grep -qx 'ETH_IPADDR=192.168.1.99' "$ROOT/etc/settings.eth"
    wait_watchdog
    cmp "$ROOT/etc/settings.eth" "$BATS_TEST_TMPDIR/eth.before"
    [ "$(runs 2)" = "eth restart ETH_IPADDR=192.168.1.99
eth restart ETH_IPADDR=192.168.1.1" ]
    run --separate-stderr k history
    echo "$output" | grep -Eq '^   2  .*  rollback of entry 1: not confirmed within 1 s$'
    # Nothing waits any more: a new change goes through.
    run --separate-stderr k confirm
    [ "$status" -eq 1 ]
    [[ "$stderr" == *"no change waits for confirmation"* ]]
    run --separate-stderr k set eth ETH_MTU=1400
    [ "$status" -eq 0 ]
}

@test "apply and restore roll back too: apply takes back the module's newest change" {
    logging_service eth 0 settings.eth ETH_IPADDR
    cp -p "$ROOT/etc/settings.eth" "$BATS_TEST_TMPDIR/eth.before"
    k set eth ETH_IPADDR=192.168.1.88 > /dev/null
    run --separate-stderr k apply eth --confirm 1
    [ "$status" -eq 0 ]
    wait_watchdog
    cmp "$ROOT/etc/settings.eth" "$BATS_TEST_TMPDIR/eth.before"
    [ "$(runs 2)" = "eth restart ETH_IPADDR=192.168.1.88
eth restart ETH_IPADDR=192.168.1.1" ]

    run --separate-stderr k apply gre --confirm 5
    [ "$status" -eq 1 ]
    [[ "$stderr" == *"no recorded change of gre to roll back"* ]]
    [ ! -e "$PIDFILE" ]
}

@test "a change confirmed in time stays, and its watchdog is gone" {
    logging_service eth 0 settings.eth ETH_IPADDR
    run --separate-stderr k set eth ETH_IPADDR=192.168.1.99 --apply --confirm 2
    [ "$status" -eq 0 ]
    pid=$(cut -d' ' -f1 "$PIDFILE")
    kill -0 "$pid"
    run --separate-stderr k history
    [[ "${lines[0]}" == *"[waiting for confirmation]" ]]
    run --separate-stderr k confirm
    [ "$status" -eq 0 ]
    [ "$output" = "confirmed: entry 1 stays" ]
    ! kill -0 "$pid" 2>/dev/null
    [ ! -e "$PIDFILE" ]
    sleep 2.5
    grep -qx 'ETH_IPADDR=192.168.1.99' "$ROOT/etc/settings.eth"
    [ "$(runs 1)" = "eth restart ETH_IPADDR=192.168.1.99" ]
    [ "$(numbers)" = "1 " ]
}

@test "while a change waits for confirmation every other change is refused" {
    logging_service eth 0 settings.eth ETH_IPADDR
    k set eth ETH_MTU=1400 > /dev/null
    run --separate-stderr k set eth ETH_IPADDR=192.168.1.99 --apply --confirm 30
    [ "$status" -eq 0 ]
    before=$(tree_sum "$ROOT")
    : > "$BATS_TEST_TMPDIR/empty.txt"
    for args in "set eth ETH_MTU=1300" "set ipsec IPSEC2_MTU=1380 --apply" "profile alt1" \
                "revert 1" "restore $BATS_TEST_TMPDIR/empty.txt" "apply eth --confirm 5" \
                "set eth ETH_MTU=1300 --apply --confirm 9"; do
        run --separate-stderr k $args
        [ "$status" -eq 1 ] || { echo "accepted: $args"; false; }
        [[ "$stderr" == *"a change waits for confirmation (history entry 2, rolled back in "*" s): run kestrel confirm"* ]] ||
            { echo "$args: $stderr"; false; }
    done
    [ "$(tree_sum "$ROOT")" = "$before" ]
    # Looking and applying are not changes.
    run --separate-stderr k show eth
    [ "$status" -eq 0 ]
    run --separate-stderr k diff 1
    [ "$status" -eq 0 ]
    run --separate-stderr k confirm
    [ "$status" -eq 0 ]
    run --separate-stderr k set eth ETH_MTU=1300
    [ "$status" -eq 0 ]
    # --confirm only with --apply: a change that is not applied cannot be tried.
    run --separate-stderr k set eth ETH_MTU=1200 --confirm 5
    [ "$status" -eq 2 ]
}

@test "a change left waiting by a killed watchdog is rolled back by recover" {
    logging_service eth 0 settings.eth ETH_IPADDR
    cp -p "$ROOT/etc/settings.eth" "$BATS_TEST_TMPDIR/eth.before"
    run --separate-stderr k set eth ETH_IPADDR=192.168.1.99 --apply --confirm 60
    [ "$status" -eq 0 ]
    pid=$(cut -d' ' -f1 "$PIDFILE")
    # recover leaves a change alone while its watchdog lives.
    run --separate-stderr k recover
    [ "$status" -eq 0 ]
    grep -qx 'ETH_IPADDR=192.168.1.99' "$ROOT/etc/settings.eth"
    kill -9 "$pid"
    while kill -0 "$pid" 2>/dev/null; do sleep 0.05; done
    run --separate-stderr k history
    [[ "${lines[0]}" == *"[waiting for confirmation; watchdog gone]" ]]
    run --separate-stderr k set eth ETH_MTU=1400
    [ "$status" -eq 1 ]
    [[ "$stderr" == *"kestrel recover to roll it back (its watchdog is gone)"* ]]

    run --separate-stderr k recover
    [ "$status" -eq 0 ]
    [[ "$output" == *"rolled back entry 1"* ]]
    cmp "$ROOT/etc/settings.eth" "$BATS_TEST_TMPDIR/eth.before"
    [ "$(runs 2)" = "eth restart ETH_IPADDR=192.168.1.99
eth restart ETH_IPADDR=192.168.1.1" ]
    run --separate-stderr k history
    echo "$output" | grep -Eq '^   2  .*  rollback of entry 1: its watchdog is gone \(restart or crash\)$'
    # Once is enough.
    run --separate-stderr k recover
    [ "$status" -eq 0 ]
    [ "$(numbers)" = "2 1 " ]
}

@test "a restore is one entry; revert brings every file back; --confirm applies and rolls back" {
    PLAIN=$KESTREL_EXAMPLES/backup.txt
    logging_service eth 0 settings.eth ETH_IPADDR
    cp -a "$ROOT" "$BATS_TEST_TMPDIR/orig"
    run --separate-stderr k restore "$PLAIN"
    [ "$status" -eq 0 ]
    run --separate-stderr k history
    echo "$output" | grep -Eq "^   1  .*  restore $PLAIN\$"
    [[ "$output" == *"files: /etc/settings.eth, /etc/settings.ipsec, /etc/settings.nat, /etc/settings.wifi_ap, /etc/rc.d/rc.local, /var/data/authorized_keys/admin"* ]]
    run --separate-stderr k diff 1
    [[ "$output" == *"  ETH_IPADDR: 192.168.1.1 -> 192.168.10.1"* ]]
    [[ "$output" == *"  IPSEC_PSK: (secret changed)"* ]]
    [[ "$output" != *"Customer-PSK-2025"* ]]

    run --separate-stderr k revert 1
    [ "$status" -eq 0 ]
    [[ "$output" == *"apply the modules to make it take effect: eth, ipsec, nat, wifi_ap"* ]]
    diff <(config_sum "$BATS_TEST_TMPDIR/orig") <(config_sum "$ROOT")

    [ ! -e "$ROOT/runs.log" ]
    run --separate-stderr k restore "$PLAIN" --confirm 1
    [ "$status" -eq 0 ]
    [[ "$output" == *"applied: eth, ipsec, nat, wifi_ap"* ]]
    [[ "$output" == *"or entry 3 is rolled back"* ]]
    wait_watchdog
    diff <(config_sum "$BATS_TEST_TMPDIR/orig") <(config_sum "$ROOT" | grep -v ' ./runs.log$')
    [ "$(runs 2)" = "eth restart ETH_IPADDR=192.168.10.1
eth restart ETH_IPADDR=192.168.1.1" ]
    [ "$(numbers)" = "4 3 2 1 " ]
}

@test "killed at any step, a set leaves its entry exactly when the change happened" {
    command -v strace > /dev/null || skip "strace is not installed"
    [ -z "${KESTREL_EMULATOR:-}" ] || skip "strace does not follow the emulator"
    cp -a "$ROOT" "$BATS_TEST_TMPDIR/orig"
    new=0 old=0
    # Every step that writes, syncs, renames or removes: the points where a
    # kill can split a change from its entry.
    for sc in write fsync fchmod fchown renameat unlink unlinkat; do
        for n in $(seq 1 100); do
            rm -rf "$ROOT" && cp -a "$BATS_TEST_TMPDIR/orig" "$ROOT"
            # (The leak checker of a sanitized build cannot run under ptrace.)
            run env ASAN_OPTIONS=detect_leaks=0 \
                strace -f -o /dev/null -e trace="$sc" -e inject="$sc:signal=SIGKILL:when=$n" \
                "$KESTREL_BIN" --root "$ROOT" set eth ETH_IPADDR=192.168.1.21
            killed=$status
            run --separate-stderr k recover
            [ "$status" -eq 0 ] || { echo "$sc $n: recover: $stderr"; false; }
            if grep -qx 'ETH_IPADDR=192.168.1.21' "$ROOT/etc/settings.eth"; then
                [ "$(numbers)" = "1 " ] || { echo "$sc $n: changed without its entry"; false; }
                new=$((new + 1))
            else
                cmp "$ROOT/etc/settings.eth" "$BATS_TEST_TMPDIR/orig/etc/settings.eth"
                [ -z "$(ls "$ROOT/var/data/kestrel/history" 2>/dev/null)" ] ||
                    { echo "$sc $n: an entry without its change"; false; }
                old=$((old + 1))
            fi
            [ -z "$(find "$ROOT/etc" "$ROOT/var/data" -name '.kst-*')" ] ||
                { echo "$sc $n: debris left"; false; }
            [ "$killed" -ne 0 ] || break
        done
    done
    # Both outcomes were seen: the sweep crossed the commit point.
    [ "$new" -gt 0 ] && [ "$old" -gt 0 ]
}

@test "a rollback is written to the system log" {
    [ "$(id -u)" = 0 ] || skip "needs root for a private /dev"
    command -v unshare > /dev/null || skip "unshare is not installed"
    unshare --mount --propagation private true 2>/dev/null || skip "no mount namespaces here"
    py=$(command -v python3) || skip "python3 is not installed"
    d=$BATS_TEST_TMPDIR
    # A system log of the test's own: a datagram socket whose messages go to a file.
    "$py" -c '
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind(sys.argv[1])
open(sys.argv[2] + ".ready", "w").close()
with open(sys.argv[2], "ab", buffering=0) as out:
    while True:
        out.write(s.recv(65536) + b"\n")
' "$d/log.sock" "$d/syslog" 3>&- &
    listener=$!
    for _ in $(seq 100); do [ -e "$d/syslog.ready" ] && break; sleep 0.05; done
    # The command and its watchdog see that socket as /dev/log, in a mount
    # namespace of their own (the watchdog keeps it after the command ends).
    mkdir "$d/dev"
    run unshare --mount --propagation private sh -c '
        set -e
        mount --bind /dev "$0/dev"
        mount -t tmpfs -o size=1m tmpfs /dev
        for n in null zero urandom random; do touch /dev/$n; mount --bind "$0/dev/$n" /dev/$n; done
        touch /dev/log
        mount --bind "$0/log.sock" /dev/log
        exec ${KESTREL_EMULATOR:-} "$KESTREL_BIN" --root "$1" set eth ETH_IPADDR=192.168.1.44 --apply --confirm 1
    ' "$d" "$ROOT"
    [ "$status" -eq 0 ]
    wait_watchdog
    for _ in $(seq 50); do grep -q rollback "$d/syslog" 2>/dev/null && break; sleep 0.1; done
    kill "$listener"
    grep -Eq '^<12>.* kestrel\[[0-9]+\]: rollback of entry 1: not confirmed within 1 s; the previous files are back$' "$d/syslog"
}
