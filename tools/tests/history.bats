#!/usr/bin/env bats
# Revisions on copies of the sample router tree: one per change with who
# and the command, diff N / N M / N now, rollback and revert with their
# previews, the bound, live marks and the rollback to what was live unless
# confirmed (a real watchdog process, real service scripts, real signals;
# timeouts fired through `kestrel confirm --rollback`, waits on files).

bats_require_minimum_version 1.5.0
load helper

setup() {
    setup_tree
    STORE=$ROOT/var/data/kestrel/revisions
    PIDFILE=$ROOT/var/run/kestrel-confirm.pid
}

teardown() {
    # A watchdog a failed test left behind must not outlive it.
    if [ -s "$PIDFILE" ]; then kill "$(cut -d' ' -f1 "$PIDFILE")" 2>/dev/null || true; fi
}

# Waits up to 20 s for the watchdog to finish (its pid file goes away).
wait_watchdog() {
    for _ in $(seq 200); do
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

# The revision numbers of kestrel history, newest first, on one line.
numbers() { k history | awk '/^ *[0-9]+  /{print $1}' | tr '\n' ' '; }

# A service script for eth that logs the address and the MTU it starts with.
eth_service() {
    cat > "$ROOT/etc/rc.d/init.d/eth" <<EOS
#!/bin/sh
echo "eth \${1:-} \$(grep -E '^ETH_(IPADDR|MTU)=' '$ROOT/etc/settings.eth' | tr '\n' ' ')" >> '$ROOT/runs.log'
EOS
    chmod 755 "$ROOT/etc/rc.d/init.d/eth"
}

LAN="ETH_IPADDR=10.0.0.1 ETH_DHCP_POOL_LO=10.0.0.100 ETH_DHCP_POOL_HI=10.0.0.199 ETH_DHCP_STAT_IPADDR1=10.0.0.10 ETH_DHCP_STAT_IPADDR2=10.0.0.11"

@test "every kind of change is one revision with who and the command; secrets stay out" {
    run --separate-stderr k set eth ETH_IPADDR=192.168.1.21 ETH2_IEEE8021X_PASSWORD=New-Dot1x-pass
    [ "$status" -eq 0 ]
    run --separate-stderr k profile alt1
    [ "$status" -eq 0 ]
    run --separate-stderr k revert 1
    [ "$status" -eq 0 ]
    [[ "$output" == *"reverted revision 1 as revision 3: /etc/settings.eth"* ]]
    [[ "$output" == *"apply the modules to make it take effect: eth"* ]]

    run --separate-stderr k history
    [ "$status" -eq 0 ]
    [ "$(numbers)" = "3 2 1 " ]
    me=$(id -un)
    echo "$output" | grep -Eq "^   3  [0-9-]{10} [0-9:]{8}  $me  revert 1\$"
    echo "$output" | grep -Eq "^   2  .*  $me  profile alt1\$"
    echo "$output" | grep -Eq "^   1  .*  set eth ETH_IPADDR=192.168.1.21 ETH2_IEEE8021X_PASSWORD=\*{8}\$"
    grep -qx 'ETH_IPADDR=192.168.1.1' "$ROOT/etc/settings.eth"

    run --separate-stderr k history --json
    [ "$(echo "$output" | jq -r '[.[].kind] | join(",")')" = "revert,profile,set" ]
    [ "$(echo "$output" | jq -r '.[2].who')" = "$me" ]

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
    run --separate-stderr k diff 1 --json
    [ "$(echo "$output" | jq -c '.files[0] | [.path, .module, .status]')" = '["/etc/settings.eth","eth","changed"]' ]
    [ "$(echo "$output" | jq -c '.files[0].keys[1]')" = '{"key":"ETH2_IEEE8021X_PASSWORD","before":"********","after":"********","secret":true}' ]

    # Root only: the objects hold whole files, secrets included; nothing in
    # the store holds the secret in the clear.
    [ "$(stat -c %a "$STORE")" = 700 ]
    [ "$(stat -c %a "$STORE/objects")" = 700 ]
    [ -z "$(find "$STORE" -type f ! -perm 0600)" ]
    ! grep -rq 'New-Dot1x-pass' "$STORE"

    run --separate-stderr k diff 9
    [ "$status" -eq 1 ]
    [[ "$stderr" == *"no revision 9"* ]]
}

@test "diff N M and diff N now compare whole configurations; Base64 decoded; backup --at N" {
    run --separate-stderr k set eth "ETH_IEEE8021X_CA_CERT=first line
second line"
    [ "$status" -eq 0 ]
    k backup > "$BATS_TEST_TMPDIR/at1"
    k set eth ETH_MTU=1400 > /dev/null
    k set nat NAT_ENABLED=1 > /dev/null 2>&1 || k set ipsec IPSEC2_MTU=1380 > /dev/null
    run --separate-stderr k diff 1
    [[ "$output" == *"  ETH_IEEE8021X_CA_CERT: "*" -> first line\\nsecond line"* ]]
    [[ "$output" != *"$(b64 'first line')"* ]]
    run --separate-stderr k diff 1 3
    [ "$status" -eq 0 ]
    [[ "$output" == *"  ETH_MTU: 1500 -> 1400"* ]]
    [ "$(echo "$output" | grep -c '^/etc/')" -eq 2 ]
    # A hand edit shows against now, not in any revision.
    sed -i 's/^ETH_MTU=.*/ETH_OLDKEY=5/' "$ROOT/etc/settings.eth"
    run --separate-stderr k diff 3 now
    [[ "$output" == *"  ETH_MTU: removed (was 1400)"* ]]
    [[ "$output" == *"  ETH_OLDKEY: added 5"* ]]
    run --separate-stderr k diff 3 now --json
    [ "$(echo "$output" | jq -c '[.files[0].keys[] | [.key, .before, .after]]')" = '[["ETH_OLDKEY",null,"5"],["ETH_MTU","1400",null]]' ]

    # Revision 1 as a backup: what a backup right after it said.
    run --separate-stderr k backup --at 1
    [ "$status" -eq 0 ]
    diff <(echo "$output") "$BATS_TEST_TMPDIR/at1"
}

@test "revert undoes its own keys only, refuses keys changed again by naming them, --force" {
    k set eth ETH_MTU=1400 ETH_IPADDR=192.168.1.27 > /dev/null
    k set eth ETH_MTU=1300 > /dev/null
    run --separate-stderr k revert 1 --dry-run
    [ "$status" -eq 1 ]
    [[ "$stderr" == *"ETH_MTU of /etc/settings.eth was changed again by revision 2"* ]]
    run --separate-stderr k revert 1 --dry-run --json
    [ "$status" -eq 1 ]
    [ "$(echo "$output" | jq -c '[.files[0].keys[] | [.key, .before, .after]]')" = '[["ETH_IPADDR","192.168.1.27","192.168.1.1"]]' ]
    [ "$(echo "$output" | jq -r '.conflicts[0]')" = "ETH_MTU of /etc/settings.eth was changed again by revision 2" ]
    before=$(tree_sum "$ROOT")
    run --separate-stderr k revert 1
    [ "$status" -eq 1 ]
    [[ "$stderr" == *"changed again by revision 2 (--force reverts it all the same); nothing changed"* ]]
    [ "$(tree_sum "$ROOT")" = "$before" ]
    run --separate-stderr k revert 1 --force
    [ "$status" -eq 0 ]
    grep -qx 'ETH_IPADDR=192.168.1.1' "$ROOT/etc/settings.eth"
    grep -qx 'ETH_MTU=1500' "$ROOT/etc/settings.eth"
    # A later change to another key of the same file stays.
    k set eth ETH_MTU=1450 > /dev/null
    k set eth ETH_IPADDR=192.168.1.30 > /dev/null
    run --separate-stderr k revert 4
    [ "$status" -eq 0 ]
    grep -qx 'ETH_MTU=1500' "$ROOT/etc/settings.eth"
    grep -qx 'ETH_IPADDR=192.168.1.30' "$ROOT/etc/settings.eth"
}

@test "revert puts back bytes, mode and owner, and removes a file the change created" {
    f=$ROOT/etc/settings.eth
    chmod 0604 "$f"
    chown 1234:2345 "$f"
    cp -p "$f" "$BATS_TEST_TMPDIR/eth.before"
    rm "$ROOT/etc/settings.gre"
    k set eth ETH_IPADDR=192.168.1.27 > /dev/null
    k set gre GRE_ENABLED=1 > /dev/null
    [ -e "$ROOT/etc/settings.gre" ]
    run --separate-stderr k revert 1
    [ "$status" -eq 0 ]
    cmp "$f" "$BATS_TEST_TMPDIR/eth.before"
    [ "$(stat -c '%a %u %g' "$f")" = "604 1234 2345" ]
    run --separate-stderr k revert 2
    [ "$status" -eq 0 ]
    [ ! -e "$ROOT/etc/settings.gre" ]
    run --separate-stderr k diff 4
    [ "${lines[1]}" = "/etc/settings.gre (removed)" ]
    run --separate-stderr k revert 2
    [[ "$output" == *"nothing changed"* ]]
    [ "$(numbers)" = "4 3 2 1 " ]
}

@test "rollback N brings back the state at N, names what it undoes, applies on request" {
    eth_service
    cp -a "$ROOT" "$BATS_TEST_TMPDIR/orig"
    k set eth ETH_IPADDR=192.168.1.27 > /dev/null
    k set eth ETH_MTU=1400 > /dev/null
    k set ipsec IPSEC2_MTU=1380 > /dev/null
    run --separate-stderr k rollback 1 --dry-run
    [ "$status" -eq 0 ]
    [ "${lines[0]}" = "rollback to revision 1 undoes revisions 2, 3" ]
    [[ "$output" == *"  ETH_MTU: 1400 -> 1500"* ]]
    [[ "$output" == *"  IPSEC2_MTU: 1380 -> "* ]]
    [[ "$output" != *"ETH_IPADDR"* ]]
    run --separate-stderr k rollback 1 --dry-run --json
    [ "$(echo "$output" | jq -c '.undoes')" = "[2,3]" ]
    [ "$(echo "$output" | jq -r '[.files[].module] | join(",")')" = "eth,ipsec" ]
    run --separate-stderr k rollback 1 --apply
    [ "$status" -eq 0 ]
    [[ "$output" == *"rolled back to revision 1 as revision 4"* ]]
    [ "$(runs 1)" = "eth restart ETH_IPADDR=192.168.1.27 ETH_MTU=1500 " ]
    grep -qx 'ETH_IPADDR=192.168.1.27' "$ROOT/etc/settings.eth"
    run --separate-stderr k diff 1 now
    [ "${lines[1]}" = "(no file differs)" ]
    run --separate-stderr k history
    [[ "$output" == *"live: eth"* ]]
}

@test "the store keeps the newest revisions within its count and bytes, and removes unused objects" {
    mkdir -p "$ROOT/var/data/kestrel"
    printf 'REVISIONS_MAX=5\n' > "$ROOT/var/data/kestrel/revisions.conf"
    for i in $(seq 1 5); do k set eth "ETH_MTU=$((1000 + i))" > /dev/null; done
    five=$(ls "$STORE/objects" | wc -l)
    for i in $(seq 6 8); do k set eth "ETH_MTU=$((1000 + i))" > /dev/null; done
    [ "$(numbers)" = "8 7 6 5 4 " ]
    run --separate-stderr k diff 4
    [ "${lines[2]}" = "  ETH_MTU: 1003 -> 1004" ]
    # Objects of dropped revisions go: three new versions came, two went
    # (1001 and 1002; 1003 stays as what revision 4 changed).
    [ "$(ls "$STORE/objects" | wc -l)" -eq $((five + 1)) ]
    run --separate-stderr k diff 3
    [ "$status" -eq 1 ]

    # Bytes: large certificates; the numbering goes on, never restarts.
    # (30000 bytes: as stored, twice Base64, within the longest value.)
    printf 'REVISIONS_MAX_BYTES=100000\n' > "$ROOT/var/data/kestrel/revisions.conf"
    for i in 1 2 3 4; do
        k set eth "ETH_IEEE8021X_CA_CERT=$(head -c 30000 /dev/urandom | base64 -w 76)" > /dev/null
    done
    [ "$(du -cb "$STORE"/*.h "$STORE"/*.m "$STORE"/objects/* | tail -1 | cut -f1)" -le 115000 ]
    [ "$(numbers | cut -d' ' -f1)" -eq 12 ]
    kept=$(numbers)
    [ "$kept" = "$(seq 12 -1 $((12 - $(echo $kept | wc -w) + 1)) | tr '\n' ' ')" ]
    [ "$(echo $kept | wc -w)" -lt 5 ]
    printf 'REVISIONS_MAX=x\n' > "$ROOT/var/data/kestrel/revisions.conf"
    run --separate-stderr k set eth ETH_MTU=1400
    [ "$status" -eq 1 ]
    [[ "$stderr" == *"REVISIONS_MAX takes a positive whole number, not x"* ]]
}

@test "lockout: a rollback brings back every file of the module as it was last live" {
    eth_service
    cp -p "$ROOT/etc/settings.eth" "$BATS_TEST_TMPDIR/eth.before"
    k set eth $LAN > /dev/null
    run --separate-stderr k set eth ETH_MTU=1400 --apply --confirm 600
    [ "$status" -eq 0 ]
    [[ "$output" == *"run kestrel confirm within 600 s, or revision 2 is rolled back"* ]]
    [ -s "$PIDFILE" ]
    [ -d "$STORE/rollback" ]
    pid=$(cut -d' ' -f1 "$PIDFILE")
    run --separate-stderr k history
    [[ "${lines[0]}" == *"[waiting for confirmation]" ]]
    # The timeout, fired now.
    run --separate-stderr k confirm --rollback
    [ "$status" -eq 0 ]
    [[ "$output" == *"rolled back revision 2 as revision 3"* ]]
    ! kill -0 "$pid" 2>/dev/null
    [ ! -e "$PIDFILE" ]
    [ ! -e "$STORE/rollback" ]
    # Both the address saved earlier and the MTU are back.
    cmp "$ROOT/etc/settings.eth" "$BATS_TEST_TMPDIR/eth.before"
    [ "$(runs 2)" = "eth restart ETH_IPADDR=10.0.0.1 ETH_MTU=1400 
eth restart ETH_IPADDR=192.168.1.1 ETH_MTU=1500 " ]
    run --separate-stderr k history
    echo "$output" | grep -Eq '^   3  .*  rollback of revision 2: rolled back on request$'
    run --separate-stderr k set eth ETH_MTU=1400
    [ "$status" -eq 0 ]
}

@test "at the timeout the watchdog rolls back by itself, also when started with SIGTERM ignored" {
    eth_service
    cp -p "$ROOT/etc/settings.eth" "$BATS_TEST_TMPDIR/eth.before"
    # The deadline path: one second, then the pid file goes.
    run --separate-stderr k set eth ETH_IPADDR=192.168.1.99 --apply --confirm 1
    [ "$status" -eq 0 ]
    wait_watchdog
    cmp "$ROOT/etc/settings.eth" "$BATS_TEST_TMPDIR/eth.before"
    run --separate-stderr k history
    echo "$output" | grep -Eq '^   2  .*  rollback of revision 1: not confirmed within 1 s$'
    run --separate-stderr k confirm
    [ "$status" -eq 1 ]
    [[ "$stderr" == *"no change waits for confirmation"* ]]

    # A parent that ignores SIGTERM (the page's server has its own handler):
    # the watchdog resets it, so confirm ends it.
    run --separate-stderr sh -c "trap '' TERM; exec ${KESTREL_EMULATOR:-} '$KESTREL_BIN' --root '$ROOT' set eth ETH_IPADDR=192.168.1.98 --apply --confirm 600"
    [ "$status" -eq 0 ]
    pid=$(cut -d' ' -f1 "$PIDFILE")
    grep -q '^SigIgn:[[:space:]]*0*$' "/proc/$pid/status" || grep -E '^SigIgn' "/proc/$pid/status" | grep -qv '4000$'
    run --separate-stderr k confirm
    [ "$status" -eq 0 ]
    [ "$output" = "confirmed: revision 3 stays" ]
    ! kill -0 "$pid" 2>/dev/null
    [ ! -e "$PIDFILE" ]
    grep -qx 'ETH_IPADDR=192.168.1.98' "$ROOT/etc/settings.eth"
}

@test "while a change waits for confirmation every other change is refused" {
    eth_service
    k set eth ETH_MTU=1400 > /dev/null
    run --separate-stderr k set eth ETH_IPADDR=192.168.1.99 --apply --confirm 600
    [ "$status" -eq 0 ]
    before=$(tree_sum "$ROOT")
    : > "$BATS_TEST_TMPDIR/empty.txt"
    for args in "set eth ETH_MTU=1300" "set ipsec IPSEC2_MTU=1380 --apply" "profile alt1" \
                "revert 1" "rollback 1" "restore $BATS_TEST_TMPDIR/empty.txt" "apply eth --confirm 5" \
                "apply eth" "set eth ETH_MTU=1300 --apply --confirm 9"; do
        run --separate-stderr k $args
        [ "$status" -eq 1 ] || { echo "accepted: $args"; false; }
        [[ "$stderr" == *"a change waits for confirmation (revision 2, rolled back in "*" s): run kestrel confirm"* ]] ||
            { echo "$args: $stderr"; false; }
    done
    [ "$(tree_sum "$ROOT")" = "$before" ]
    run --separate-stderr k diff 1
    [ "$status" -eq 0 ]
    run --separate-stderr k confirm
    [ "$status" -eq 0 ]
    run --separate-stderr k set eth ETH_MTU=1300
    [ "$status" -eq 0 ]
    run --separate-stderr k set eth ETH_MTU=1200 --confirm 5
    [ "$status" -eq 2 ]
}

@test "apply --confirm rolls back to the module's previous live point; a rollback that cannot be staged refuses the apply" {
    eth_service
    cp -p "$ROOT/etc/settings.eth" "$BATS_TEST_TMPDIR/eth.before"
    k set eth ETH_IPADDR=192.168.1.88 > /dev/null
    k set eth ETH_MTU=1400 > /dev/null
    run --separate-stderr k apply eth --confirm 600
    [ "$status" -eq 0 ]
    run --separate-stderr k confirm --rollback
    [ "$status" -eq 0 ]
    cmp "$ROOT/etc/settings.eth" "$BATS_TEST_TMPDIR/eth.before"
    [ "$(runs 2)" = "eth restart ETH_IPADDR=192.168.1.88 ETH_MTU=1400 
eth restart ETH_IPADDR=192.168.1.1 ETH_MTU=1500 " ]

    # The rollback's files cannot be written: refused up front, with the reason.
    : > "$STORE/rollback"
    before=$(tree_sum "$ROOT")
    run --separate-stderr k set eth ETH_MTU=1300 --apply --confirm 600
    [ "$status" -eq 1 ]
    [[ "$stderr" == *"cannot stage the rollback"*"Not a directory; nothing changed"* ]]
    [ "$(tree_sum "$ROOT")" = "$before" ]
    [ ! -e "$PIDFILE" ]
    [ "$(runs 2 | wc -l)" -eq 2 ]
}

@test "a change left waiting by a killed watchdog is rolled back by recover, which leaves nothing" {
    eth_service
    cp -p "$ROOT/etc/settings.eth" "$BATS_TEST_TMPDIR/eth.before"
    run --separate-stderr k set eth ETH_IPADDR=192.168.1.99 --apply --confirm 600
    [ "$status" -eq 0 ]
    pid=$(cut -d' ' -f1 "$PIDFILE")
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
    [[ "$output" == *"rolled back revision 1"* ]]
    cmp "$ROOT/etc/settings.eth" "$BATS_TEST_TMPDIR/eth.before"
    [ ! -e "$PIDFILE" ]
    [ ! -e "$STORE/pending" ]
    run --separate-stderr k history
    echo "$output" | grep -Eq '^   2  .*  rollback of revision 1: its watchdog is gone \(restart or crash\)$'
    sum=$(tree_sum "$ROOT")
    run --separate-stderr k recover
    [ "$status" -eq 0 ]
    [ "$(tree_sum "$ROOT")" = "$sum" ]
    [ "$(numbers)" = "2 1 " ]
    # A file edited outside the tool: recover records it, every module live.
    sed -i 's/^ETH_MTU=.*/ETH_MTU=1280/' "$ROOT/etc/settings.eth"
    run --separate-stderr k recover
    [[ "$output" == *"recorded the files as they stand as revision 3"* ]]
    [ "$(k history --json | jq -r '.[0].live | length')" -gt 30 ]
}

@test "a restore is one revision; --confirm applies it whole and rolls it back whole" {
    PLAIN=$KESTREL_EXAMPLES/backup.txt
    eth_service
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
    run --separate-stderr k rollback 1 --dry-run
    [ "${lines[0]}" = "rollback to revision 1 undoes no later revision" ]

    run --separate-stderr k revert 1
    [ "$status" -eq 0 ]
    diff <(config_sum "$BATS_TEST_TMPDIR/orig") <(config_sum "$ROOT")

    run --separate-stderr k restore "$PLAIN" --confirm 600
    [ "$status" -eq 0 ]
    [[ "$output" == *"applied: eth, ipsec, nat, wifi_ap"* ]]
    [[ "$output" == *"or revision 3 is rolled back"* ]]
    run --separate-stderr k confirm --rollback
    [ "$status" -eq 0 ]
    diff <(config_sum "$BATS_TEST_TMPDIR/orig") <(config_sum "$ROOT" | grep -v ' ./runs.log$')
    [ "$(runs 2)" = "eth restart ETH_IPADDR=192.168.10.1 ETH_MTU=1500 
eth restart ETH_IPADDR=192.168.1.1 ETH_MTU=1500 " ]
    [ "$(numbers)" = "4 3 2 1 " ]
}

@test "a failing read of the store's directory fails the change; the numbering never restarts" {
    command -v strace > /dev/null || skip "strace is not installed"
    [ -z "${KESTREL_EMULATOR:-}" ] || skip "strace does not follow the emulator"
    k restore "$KESTREL_EXAMPLES/backup.txt" > /dev/null
    before=$(tree_sum "$ROOT")
    # getdents64 is called for the store's directory and others: each one fails in turn.
    for n in 1 2 3 4 5 6 7 8; do
        run env ASAN_OPTIONS=detect_leaks=0 strace -f -o /dev/null -e trace=getdents64 \
            -e inject="getdents64:error=EIO:when=$n" "$KESTREL_BIN" --root "$ROOT" set eth ETH_MTU=1400
        if [ "$status" -eq 0 ]; then
            # The fault hit a read the change does not depend on.
            [ "$(numbers | cut -d' ' -f1)" -eq 2 ]
            break
        fi
        [[ "$output" == *"Input/output error"* ]]
        [ "$(tree_sum "$ROOT")" = "$before" ]
    done
    [ "$(numbers)" = "2 1 " ] || [ "$(tree_sum "$ROOT")" = "$before" ]
}

@test "killed at any step, a set leaves its revision exactly when the change happened" {
    command -v strace > /dev/null || skip "strace is not installed"
    [ -z "${KESTREL_EMULATOR:-}" ] || skip "strace does not follow the emulator"
    cp -a "$ROOT" "$BATS_TEST_TMPDIR/orig"
    new=0 old=0
    for sc in write fsync fchmod fchown renameat unlink unlinkat; do
        for n in $(seq 1 100); do
            rm -rf "$ROOT" && cp -a "$BATS_TEST_TMPDIR/orig" "$ROOT"
            run env ASAN_OPTIONS=detect_leaks=0 \
                strace -f -o /dev/null -e trace="$sc" -e inject="$sc:signal=SIGKILL:when=$n" \
                "$KESTREL_BIN" --root "$ROOT" set eth ETH_IPADDR=192.168.1.21
            killed=$status
            run --separate-stderr k recover
            [ "$status" -eq 0 ] || { echo "$sc $n: recover: $stderr"; false; }
            if grep -qx 'ETH_IPADDR=192.168.1.21' "$ROOT/etc/settings.eth"; then
                [ "$(numbers)" = "1 " ] || { echo "$sc $n: changed without its revision"; false; }
                run --separate-stderr k diff 1 now
                [ "${lines[1]}" = "(no file differs)" ] || { echo "$sc $n: manifest differs"; false; }
                new=$((new + 1))
            else
                cmp "$ROOT/etc/settings.eth" "$BATS_TEST_TMPDIR/orig/etc/settings.eth"
                [ -z "$(ls "$STORE"/*.h 2>/dev/null)" ] ||
                    { echo "$sc $n: a revision without its change"; false; }
                old=$((old + 1))
            fi
            [ -z "$(find "$ROOT/etc" "$ROOT/var/data" -name '.kst-*')" ] ||
                { echo "$sc $n: debris left"; false; }
            [ "$killed" -ne 0 ] || break
        done
    done
    [ "$new" -gt 0 ] && [ "$old" -gt 0 ]
}

@test "a rollback is written to the system log" {
    [ "$(id -u)" = 0 ] || skip "needs root for a private /dev"
    command -v unshare > /dev/null || skip "unshare is not installed"
    unshare --mount --propagation private true 2>/dev/null || skip "no mount namespaces here"
    py=$(command -v python3) || skip "python3 is not installed"
    d=$BATS_TEST_TMPDIR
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
    for _ in $(seq 3000); do grep -q rollback "$d/syslog" 2>/dev/null && break; sleep 0.1; done
    kill "$listener"
    grep -Eq '^<12>.* kestrel\[[0-9]+\]: rollback of revision 1: not confirmed within 1 s; the previous files are back$' "$d/syslog"
}
