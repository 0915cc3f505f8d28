#!/usr/bin/env bats
# One change across modules (set without a module, batch), the dry run and
# the JSON outputs that fleet tools read.

bats_require_minimum_version 1.5.0
load helper

setup() { setup_tree; }

teardown() {
    # A watchdog a failed test left behind must not outlive it.
    local p=$ROOT/var/run/kestrel-confirm.pid
    [ -f "$p" ] && kill "$(cut -d' ' -f1 "$p")" 2>/dev/null || true
}

# Waits for the watchdog to end: it holds a lock on its pid file while it lives.
wait_watchdog() {
    python3 - "$ROOT/var/run/kestrel-confirm.pid" <<'PY'
import fcntl, os, sys
try:
    fd = os.open(sys.argv[1], os.O_RDWR)
except FileNotFoundError:
    sys.exit(0)
fcntl.lockf(fd, fcntl.LOCK_EX)
PY
}

@test "set without a module: each key finds its module; one change, one revision" {
    run --separate-stderr k set ETH_MTU=1400 NTP_PRIMARY_SERVER=ntp.example.net IPSEC_PSK=new-psk
    [ "$status" -eq 0 ] && [ -z "$output" ]
    [ "$(k get eth ETH_MTU)" = 1400 ]
    [ "$(k get ntp NTP_PRIMARY_SERVER)" = ntp.example.net ]
    [ "$(k get ipsec IPSEC_PSK --secrets)" = new-psk ]
    run k history --json
    [ "$(echo "$output" | jq length)" = 1 ]
    [ "$(echo "$output" | jq -c '.[0].files')" = '["/etc/settings.eth","/etc/settings.ipsec","/etc/settings.ntp"]' ]
    [ "$(echo "$output" | jq -r '.[0].command')" = 'set ETH_MTU=1400 NTP_PRIMARY_SERVER=ntp.example.net IPSEC_PSK=********' ]
    # The same values again change nothing and record nothing.
    k set ETH_MTU=1400 NTP_PRIMARY_SERVER=ntp.example.net
    [ "$(k history --json | jq length)" = 1 ]
    # set MODULE KEY=VALUE keeps working.
    k set eth ETH_MTU=1300
    [ "$(k get eth ETH_MTU)" = 1300 ]
}

@test "one check over every module: every refusal named, nothing written" {
    before=$(tree_sum "$ROOT")
    # ETH_IPADDR alone moves the LAN away from its DHCP pool: a rule over
    # several values refuses it.
    run --separate-stderr k set --json ETH_IPADDR=10.0.0.1 NTP_PRIMARY_SERVER=ok.example \
        NO_SUCH_KEY=1 NAT_REMOTE_HTTP_PORT=70000 IPSEC_PSK=
    [ "$status" -eq 1 ]
    [ "$(tree_sum "$ROOT")" = "$before" ]
    echo "$output" | jq -e '[.refusals[] | .key] == ["NO_SUCH_KEY", "ETH_DHCP_POOL_LO",
        "ETH_DHCP_POOL_HI", "ETH_DHCP_STAT_IPADDR1", "ETH_DHCP_STAT_IPADDR2", "NAT_REMOTE_HTTP_PORT"]'
    echo "$output" | jq -e '.refusals[0] == {"module": null, "key": "NO_SUCH_KEY", "value": "1", "rule": "not a key of any module"}'
    echo "$output" | jq -e '.refusals[1] | .module == "eth" and (.rule | startswith("DHCP pool: inside"))'
    echo "$output" | jq -e '.refusals[5] == {"module": "nat", "key": "NAT_REMOTE_HTTP_PORT", "value": "70000", "rule": "port: 1 to 65535"}'
    [[ "$stderr" == *"kestrel: NO_SUCH_KEY is not a key of any module"* ]]
    [[ "$stderr" == *"kestrel: nat: NAT_REMOTE_HTTP_PORT=70000: port: 1 to 65535"* ]]
    [[ "$stderr" == *"kestrel: nothing written" ]]
    # With the pool moved along, the same move is one change.
    k set ETH_IPADDR=10.0.0.1 ETH_DHCP_POOL_LO=10.0.0.100 ETH_DHCP_POOL_HI=10.0.0.199 \
        ETH_DHCP_STAT_IPADDR1=10.0.0.10 ETH_DHCP_STAT_IPADDR2=10.0.0.11
    [ "$(k get eth ETH_IPADDR)" = 10.0.0.1 ]
}

@test "batch reads KEY=VALUE lines with comments and blank lines, from a file or standard input" {
    cat > "$BATS_TEST_TMPDIR/night.txt" <<'EOT'
# the night change

NTP_PRIMARY_SERVER=ntp.example.net
  # indented comment
IPSEC_PSK=psk with spaces=and equals
EOT
    k batch "$BATS_TEST_TMPDIR/night.txt"
    [ "$(k get ipsec IPSEC_PSK --secrets)" = "psk with spaces=and equals" ]
    [ "$(k get ntp NTP_PRIMARY_SERVER)" = ntp.example.net ]
    [ "$(k history --json | jq -r '.[0].kind')" = batch ]
    [ "$(k history --json | jq -r '.[0].command')" = 'batch NTP_PRIMARY_SERVER=ntp.example.net IPSEC_PSK=********' ]
    printf 'ETH_MTU=1400\n' | k batch
    [ "$(k get eth ETH_MTU)" = 1400 ]
    before=$(tree_sum "$ROOT")
    run --separate-stderr k batch - <<< $'ETH_MTU=1300\nnot an assignment'
    [ "$status" -eq 2 ]
    [ "$stderr" = "kestrel: line 2: expected KEY=VALUE, got not an assignment" ]
    [ "$(tree_sum "$ROOT")" = "$before" ]
}

@test "the dry run prints the change (secrets masked, Base64 decoded) and writes nothing" {
    before=$(tree_sum "$ROOT")
    run --separate-stderr k set --dry-run --json ETH_MTU=1400 IPSEC_PSK=other \
        ETH_IEEE8021X_CA_CERT=plain-cert-text
    [ "$status" -eq 0 ]
    [ "$(tree_sum "$ROOT")" = "$before" ]
    old_ca=$(k show eth --json | jq -r '.[] | select(.key == "ETH_IEEE8021X_CA_CERT") | .value')
    expected=$(jq -cn --arg ca "$old_ca" '{"files": [
      {"path": "/etc/settings.eth", "module": "eth", "status": "changed", "keys": [
        {"key": "ETH_MTU", "before": "1500", "after": "1400", "secret": false},
        {"key": "ETH_IEEE8021X_CA_CERT", "before": $ca, "after": "plain-cert-text", "secret": false}]},
      {"path": "/etc/settings.ipsec", "module": "ipsec", "status": "changed", "keys": [
        {"key": "IPSEC_PSK", "before": "********", "after": "********", "secret": true}]}]}')
    [ "$(echo "$output" | jq -c --sort-keys .)" = "$(echo "$expected" | jq -c --sort-keys .)" ]
    run k set --dry-run ETH_MTU=1400
    [ "${lines[0]}" = /etc/settings.eth ]
    [ "${lines[1]}" = "  ETH_MTU: 1500 -> 1400" ]
    [ "${lines[2]}" = "dry run: 1 file would change; nothing was touched" ]
    run k set --dry-run --json eth ETH_MTU=1500
    [ "$output" = '{"files":[]}' ]
}

@test "--apply runs the hooks of the changed modules once each; --confirm rolls both back as one" {
    logging_service eth 0 settings.eth ETH_MTU
    logging_service ntp 0 settings.ntp NTP_PRIMARY_SERVER
    printf 'ETH_MTU=1400\nNTP_PRIMARY_SERVER=ntp.example.net\nSNMP_ENABLED=%s\n' \
        "$(k get snmp SNMP_ENABLED)" | k batch --apply --json > "$BATS_TEST_TMPDIR/out"
    # The JSON comes first, before anything the services print.
    head -1 "$BATS_TEST_TMPDIR/out" | jq -e '[.files[].module] == ["eth", "ntp"]'
    for _ in $(seq 3000); do [ "$(wc -l < "$ROOT/runs.log")" -ge 2 ] && break; sleep 0.1; done
    grep -q '^eth .*ETH_MTU=1400$' "$ROOT/runs.log"
    grep -q '^ntp .*NTP_PRIMARY_SERVER=ntp.example.net$' "$ROOT/runs.log"
    [ "$(wc -l < "$ROOT/runs.log")" = 2 ]

    run --separate-stderr k set ETH_MTU=1300 NTP_PRIMARY_SERVER=other.example --apply --confirm 1
    [ "$status" -eq 0 ]
    [[ "$output" == *"waiting for confirmation"* ]]
    wait_watchdog
    [ "$(k get eth ETH_MTU)" = 1400 ]
    [ "$(k get ntp NTP_PRIMARY_SERVER)" = ntp.example.net ]
    [ "$(k history --json | jq -r '.[0].kind')" = rollback ]
    # The set was one revision over both files.
    k history --json | jq -e '.[1].kind == "set" and .[1].files == ["/etc/settings.eth", "/etc/settings.ntp"]
        and ([.[] | select(.kind == "set")] | length) == 1'
}

@test "show --all --json: profile, every module, the newest revision and the change waiting" {
    run --separate-stderr k show --all --json
    [ "$status" -eq 0 ]
    echo "$output" | jq -e '.profile == "default" and .revision == null and .pending == null'
    echo "$output" | jq -e '.modules.ntp.NTP_PRIMARY_SERVER == "pool.ntp.org"'
    echo "$output" | jq -e '.modules.ipsec.IPSEC_PSK == "********"'
    [ "$(echo "$output" | jq '.modules | length')" = "$(k modules | tail -n +2 | wc -l)" ]
    k show --all --json --secrets | jq -e '.modules.ipsec.IPSEC_PSK == "Hq-Plant14-PSK!"'
    k set ETH_MTU=1400 --apply --confirm 300
    run k show --all --json
    echo "$output" | jq -e '.revision == 1 and .pending.revision == 1 and .pending.seconds_left > 0 and .pending.seconds_left <= 300'
    k confirm
    k show --all --json | jq -e '.pending == null'
    run --separate-stderr k show
    [ "$status" -eq 2 ]
    # A module file that cannot be read fails the dump, naming it.
    rm "$ROOT/etc/settings.ntp" && mkdir "$ROOT/etc/settings.ntp"
    run --separate-stderr k show --all --json
    [ "$status" -eq 1 ]
    [[ "$stderr" == *"settings.ntp"* ]]
}

@test "check --json of the tree and of a backup; restore --dry-run --json and restore --json" {
    setup_backups
    run k check --json
    [ "$status" -eq 0 ] && [ "$output" = "[]" ]
    sed 's/^ETH_MTU=.*/ETH_MTU=99999/' "$PLAIN" > "$BATS_TEST_TMPDIR/bad.txt"
    run k check --json "$BATS_TEST_TMPDIR/bad.txt"
    [ "$status" -eq 1 ]
    [ "$output" = '[{"module":"eth","key":"ETH_MTU","value":"99999","rule":"MTU: 68 to 65535"}]' ]

    before=$(tree_sum "$ROOT")
    run --separate-stderr k restore "$PLAIN" --dry-run --json
    [ "$status" -eq 0 ]
    [ "$(tree_sum "$ROOT")" = "$before" ]
    dry=$output
    echo "$dry" | jq -e '.files[] | select(.path == "/etc/settings.eth") | .keys[] | select(.key == "ETH_IPADDR") | .before == "192.168.1.1" and .after == "192.168.10.1"'
    ! echo "$dry" | grep -q 'Hq-Plant14-PSK!'
    run --separate-stderr k restore "$PLAIN" --json
    [ "$status" -eq 0 ]
    [ "$output" = "$dry" ]
    [ "$(k get eth ETH_IPADDR)" = 192.168.10.1 ]
    run k restore "$PLAIN" --dry-run --json
    [ "$output" = '{"files":[]}' ]
}
