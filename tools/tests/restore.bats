#!/usr/bin/env bats
# Restore, its dry run and the backup writer on copies of the sample tree,
# plain and encrypted.

bats_require_minimum_version 1.5.0
load helper

setup() {
    setup_tree
    setup_backups
}

# The values of every module, secrets included, as the tool shows them.
all_values() {
    local root=$1 m
    for m in $(kestrel --root "$root" modules | awk 'NR > 1 { print $1 }'); do
        echo "== $m"
        kestrel --root "$root" show "$m" --secrets
    done
}

@test "restore of the sample backup changes the tree and says so" {
    run --separate-stderr k restore "$PLAIN"
    [ "$status" -eq 0 ]
    # Each file changed, with what changed in it, as the dry run shows it.
    [[ "$output" == "/etc/settings.eth
  ETH_IPADDR: 192.168.1.1 -> 192.168.10.1"* ]]
    [[ "$output" == *"  WIFI_AP_WPAPSK: (secret changed)"* ]]
    [[ "$output" != *customer-wlan-key* ]]
    [ "${lines[-1]}" = "restored: 7 files changed; apply the changed modules (kestrel apply MODULE) or restart the router" ]
    [ "$(k get eth ETH_IPADDR ETH_DHCP_STAT_IPADDR1)" = "192.168.10.1
192.168.10.10" ]
    [ "$(k get wifi_ap WIFI_AP_SSID WIFI_AP_CHANNEL)" = "Customer Plant
11" ]
    [ "$(k get --secrets wifi_ap WIFI_AP_WPAPSK)" = customer-wlan-key ]
    grep -qx 'logger "customer start-up hook"' "$ROOT/etc/rc.d/rc.local"
    grep -q 'tech@customer' "$ROOT/var/data/authorized_keys/admin"
    # Keys the backup holds as they are stay untouched.
    [ "$(k get --secrets eth ETH2_IEEE8021X_PASSWORD)" = Dot1x-key-2024 ]

    # The module files now equal the backup: restoring again changes none.
    before=$(tree_sum "$ROOT/etc")
    run --separate-stderr k restore "$PLAIN"
    [ "$status" -eq 0 ]
    [ "$output" = "restored: nothing changed" ]
    [ "$(tree_sum "$ROOT/etc")" = "$before" ]

    run --separate-stderr k restore "$BATS_TEST_TMPDIR/none.txt"
    [ "$status" -eq 1 ]
    [[ "$stderr" == *"cannot read the backup"* ]]
}



@test "dry run prints per file what would change, secrets masked, and touches nothing" {
    before=$(tree_sum "$ROOT")
    run --separate-stderr k restore "$PLAIN" --dry-run
    [ "$status" -eq 0 ]
    [ "$(tree_sum "$ROOT")" = "$before" ]
    [ -z "$(ls -A "$TMPDIR")" ]
    [[ "$output" == *"/etc/settings.eth
  ETH_IPADDR: 192.168.1.1 -> 192.168.10.1"* ]]
    [[ "$output" == *"  WIFI_AP_SSID: Plant 14 Service -> Customer Plant"* ]]
    [[ "$output" == *"  WIFI_AP_WPAPSK: (secret changed)"* ]]
    [[ "$output" == *"  IPSEC_PSK: (secret changed)"* ]]
    [[ "$output" == *"/etc/rc.d/rc.local
  + logger \"customer start-up hook\""* ]]
    [[ "$output" == *"/var/data/authorized_keys/admin
  + ssh-ed25519"*"tech@customer"* ]]
    # The two-factor store is rewritten with the restore's permissions.
    [[ "$output" == *"/var/data/tfa/totp/admin
  (same content, rewritten with the restore's permissions)"* ]]
    [[ "$output" == *"dry run: 7 files would change; nothing was touched" ]]
    # Files that would not change are not listed.
    [[ "$output" != *"settings.ppp"* ]]
    for secret in Customer-PSK-2025 customer-wlan-key "$(b64 customer-wlan-key)"; do
        [[ "$output" != *"$secret"* ]] || { echo "shown: $secret"; false; }
    done

    # After the real restore a dry run finds nothing left to change.
    k restore "$PLAIN" > /dev/null
    run --separate-stderr k restore "$PLAIN" --dry-run
    [ "$output" = "dry run: nothing would change" ]
}

@test "dry run masks account and two-factor secrets and follows no link out of the tree" {
    outside=$BATS_TEST_TMPDIR/outside
    mkdir "$outside"
    printf 'SNMP_ENABLED=0\n' > "$outside/settings.snmp"
    rm "$ROOT/etc/settings.snmp"
    ln -s "$outside/settings.snmp" "$ROOT/etc/settings.snmp"
    {
        echo 'SNMP_ENABLED=1'
        echo 'PASSWD=root:x:0:0:root:/root:/bin/sh'
        echo 'PASSWD=daemon:x:999:999:daemon:/var/empty:/bin/false'
        echo 'SHADOW=root:$6$new$NewRootHashValue:19800:0:99999:7:::'
        echo 'SHADOW=daemon:*:19700:0:99999:7:::'
        echo 'TFA=totp:admin:NEWTOTPSECRETVALUE'
    } > "$BATS_TEST_TMPDIR/accounts.txt"
    before=$(tree_sum "$ROOT")
    run --separate-stderr k restore "$BATS_TEST_TMPDIR/accounts.txt" --dry-run
    [ "$status" -eq 0 ]
    [ "$(tree_sum "$ROOT")" = "$before" ]
    [ "$(cat "$outside/settings.snmp")" = "SNMP_ENABLED=0" ]
    [[ "$output" == *"/etc/settings.snmp
  SNMP_ENABLED: 0 -> 1"* ]]
    [[ "$output" == *"  + root:********:19800:0:99999:7:::"* ]]
    [[ "$output" == *"  - admin:x:1000:1000:Site administrator:/home/admin:/bin/sh"* ]]
    [[ "$output" == *"/var/data/tfa/totp/admin
  - ********
  + ********"* ]]
    [[ "$output" != *"NewRootHashValue"* ]]
    [[ "$output" != *"NEWTOTPSECRETVALUE"* ]]
    [[ "$output" != *"DEMOSECRET"* ]]
}

@test "encrypted sample backup: password from a file or standard input, never shown" {
    [[ "$(head -c 10 "$ENC")" == U2FsdGVkX1 ]]
    # It is what the enc command of OpenSSL reads, and holds the plain sample.
    openssl enc -d -aes-256-cbc -md sha256 -base64 -pass "file:$BATS_TEST_TMPDIR/pw" \
        -in "$ENC" 2>/dev/null | cmp - "$PLAIN"

    run --separate-stderr k restore "$ENC" --dry-run --password-file "$BATS_TEST_TMPDIR/pw"
    [ "$status" -eq 0 ]
    [[ "$output" == *"dry run: 7 files would change; nothing was touched" ]]

    cp -a "$ROOT" "$BATS_TEST_TMPDIR/plain-root"
    kestrel --root "$BATS_TEST_TMPDIR/plain-root" restore "$PLAIN" > /dev/null
    run --separate-stderr k restore "$ENC" < "$BATS_TEST_TMPDIR/pw"
    [ "$status" -eq 0 ]
    [ "$(all_values "$ROOT")" = "$(all_values "$BATS_TEST_TMPDIR/plain-root")" ]
    [ -z "$(ls -A "$ROOT/tmp" | grep -v .gitignore)" ]
    [[ "$output$stderr" != *kestrel-demo* ]]
}

@test "a wrong or missing password changes nothing" {
    before=$(tree_sum "$ROOT")
    run --separate-stderr k restore "$ENC" <<< "not-the-password"
    [ "$status" -eq 1 ]
    [[ "$stderr" == *"cannot decrypt the backup"* ]]
    [[ "$output$stderr" != *not-the-password* ]]
    run --separate-stderr k restore "$ENC" < /dev/null
    [ "$status" -eq 1 ]
    [[ "$stderr" == *"password is empty"* ]]
    run --separate-stderr k restore "$ENC" --password-file "$BATS_TEST_TMPDIR/missing"
    [ "$status" -eq 1 ]
    [ "$(tree_sum "$ROOT")" = "$before" ]
}

@test "a malformed two-factor line is reported after the rest was restored" {
    { grep -v '^TFA=' "$PLAIN"; echo 'TFA=totp:admin:'; } > "$BATS_TEST_TMPDIR/bad.txt"
    run --separate-stderr k restore "$BATS_TEST_TMPDIR/bad.txt"
    [ "$status" -eq 1 ]
    [[ "$stderr" == *"two-factor secrets could not be restored"* ]]
    [ "$(k get eth ETH_IPADDR)" = 192.168.10.1 ]
}

@test "backup then restore onto another tree reproduces the values of every key" {
    # A router with changes of every kind: Base64 fields, quotes and spaces,
    # scripts, accounts, keys and an application's settings.
    k set eth ETH_IPADDR=192.168.1.2 ETH_IEEE8021X_PASSWORD='pw with "quotes"' ETH2_MTU=1400
    k set wifi_ap WIFI_AP_SSID="Hall 'B' west" WIFI_AP_WPAPSK=another-key
    k set ppp PPP_APN=apn.other PPP_PING2=2
    k set nat NAT_PORT5_PUBLIC=2222 NAT_PORT5_PRIVATE=22 NAT_PORT5_IPADDR=192.168.1.50
    k set fw6 FW6_PRE_RULE2_SRC_NET=2001:db8:1::/48 FW6_PRE_RULE2_ENABLED=1
    echo 'echo extra' >> "$ROOT/etc/scripts/ip-up.local"
    printf 'logger "ipsec 2 is down"\n' > "$ROOT/etc/scripts/ipsec2-down.local"
    echo "ssh-rsa AAAAB3NzaDemo operator@desk" > "$ROOT/var/data/authorized_keys/operator"
    sed -i 's/^MOD_MODBUS_GW_PORT=.*/MOD_MODBUS_GW_PORT=1502/' "$ROOT/opt/modbus-gw/etc/settings"

    run --separate-stderr k backup -o "$BATS_TEST_TMPDIR/b.txt"
    [ "$status" -eq 0 ] && [ -z "$output" ] && [ -z "$stderr" ]
    [ "$(stat -c %a "$BATS_TEST_TMPDIR/b.txt")" = 600 ]
    [ "$(k backup)" = "$(cat "$BATS_TEST_TMPDIR/b.txt")" ]

    other=$BATS_TEST_TMPDIR/other
    cp -a "$KESTREL_EXAMPLES/router" "$other"
    # The other tree lacks some keys: those stay absent, the rest follow.
    sed -i '/^ETH_MTU=/d' "$other/etc/settings.eth"
    run --separate-stderr kestrel --root "$other" restore "$BATS_TEST_TMPDIR/b.txt"
    [ "$status" -eq 0 ]

    [ "$(all_values "$other" | grep -Ev '^ETH_MTU( |$)')" = "$(all_values "$ROOT" | grep -Ev '^ETH_MTU( |$)')" ]
    ! grep -q '^ETH_MTU=' "$other/etc/settings.eth"
    [ "$(kestrel --root "$other" get --secrets eth ETH_IEEE8021X_PASSWORD)" = 'pw with "quotes"' ]
    for f in etc/rc.d/rc.local etc/scripts/ip-up.local etc/scripts/ipsec2-down.local \
             etc/scripts/ipsec1-up.local etc/passwd etc/shadow \
             var/data/authorized_keys/admin var/data/authorized_keys/operator \
             var/data/tfa/totp/admin opt/modbus-gw/etc/settings etc/settings.userware; do
        cmp "$ROOT/$f" "$other/$f" || { echo "$f differs"; false; }
    done
}

@test "encrypted backup round trip in the format of the enc command" {
    k set eth ETH_IPADDR=192.168.1.3
    printf 'round trip\n' > "$BATS_TEST_TMPDIR/pw2"
    run --separate-stderr k backup --password-file "$BATS_TEST_TMPDIR/pw2" -o "$BATS_TEST_TMPDIR/b.enc"
    [ "$status" -eq 0 ]
    [[ "$(head -c 10 "$BATS_TEST_TMPDIR/b.enc")" == U2FsdGVkX1 ]]
    [ "$(awk '{ print length($0) }' "$BATS_TEST_TMPDIR/b.enc" | sort -un | tail -1)" -eq 64 ]
    ! grep -q 'round trip' "$BATS_TEST_TMPDIR/b.enc"
    openssl enc -d -aes-256-cbc -md sha256 -base64 -pass "file:$BATS_TEST_TMPDIR/pw2" \
        -in "$BATS_TEST_TMPDIR/b.enc" 2>/dev/null > "$BATS_TEST_TMPDIR/b.dec"
    k backup | cmp - "$BATS_TEST_TMPDIR/b.dec"

    other=$BATS_TEST_TMPDIR/other
    cp -a "$KESTREL_EXAMPLES/router" "$other"
    run --separate-stderr kestrel --root "$other" restore "$BATS_TEST_TMPDIR/b.enc" \
        --password-file "$BATS_TEST_TMPDIR/pw2"
    [ "$status" -eq 0 ]
    [ "$(all_values "$other")" = "$(all_values "$ROOT")" ]
    # Two encryptions of the same text differ by their salt.
    k backup --password-file "$BATS_TEST_TMPDIR/pw2" > "$BATS_TEST_TMPDIR/b2.enc"
    ! cmp -s "$BATS_TEST_TMPDIR/b.enc" "$BATS_TEST_TMPDIR/b2.enc"
}

@test "backup leaves out application keys a restore would take for sections" {
    printf 'PASSWD=evil:x:0:0::/:/bin/sh\nAPP_OK=1\n' > "$ROOT/opt/modbus-gw/etc/settings"
    run --separate-stderr k backup
    [ "$status" -eq 0 ]
    [[ "$stderr" == *"key PASSWD left out"* ]]
    [[ "$output" == *"APP_OK=1"* ]]
    [[ "$output" != *"evil"* ]]
}

@test "--migrate converts the settings of older firmware; without it they stay" {
    printf 'STATRT_ROUTE1_IFACE=wifi\nPORT_CLIENT=1\n' > "$BATS_TEST_TMPDIR/old.txt"
    cp -a "$ROOT" "$BATS_TEST_TMPDIR/migrated"
    run --separate-stderr k restore "$BATS_TEST_TMPDIR/old.txt"
    [ "$status" -eq 0 ]
    [ "$(k get statrt STATRT_ROUTE1_IFACE)" = wifi ]
    k show statrt | grep -Eq '^STATRT_ROUTE1_IFACE +wifi  ! not in its list$'
    # Older key names are translated either way.
    [ "$(k get port PORT_MODE)" = client ]

    run --separate-stderr kestrel --root "$BATS_TEST_TMPDIR/migrated" restore \
        "$BATS_TEST_TMPDIR/old.txt" --migrate
    [ "$status" -eq 0 ]
    [ "$(kestrel --root "$BATS_TEST_TMPDIR/migrated" get statrt STATRT_ROUTE1_IFACE)" = wifi1 ]
}

@test "a real restore lists its files as the dry run does; a file it cannot write is named with the reason" {
    run --separate-stderr k restore "$PLAIN" --dry-run
    preview=$(echo "$output" | sed '$d')
    # A read-only file system under etc (a bind mount in a private mount
    # namespace): the restore can stage none of its files there.
    unshare -m --propagation private true 2>/dev/null || skip "no mount namespaces here"
    before=$(tree_sum "$ROOT")
    run --separate-stderr unshare -m --propagation private sh -c "mount --bind '$ROOT/etc' '$ROOT/etc' && mount -o remount,bind,ro '$ROOT/etc' && exec \${KESTREL_EMULATOR:-} \"\$KESTREL_BIN\" --root '$ROOT' restore '$PLAIN'"
    [ "$status" -eq 1 ]
    [ -z "$output" ]
    [[ "$stderr" == "kestrel: cannot write etc/settings.eth: Read-only file system
"* ]]
    [[ "$stderr" == *"kestrel: cannot write etc/rc.d/rc.local: Read-only file system"* ]]
    [ "$(echo "$stderr" | tail -1)" = "kestrel: restore failed; nothing was changed" ]
    [ "$(tree_sum "$ROOT")" = "$before" ]

    run --separate-stderr k restore "$PLAIN"
    [ "$status" -eq 0 ]
    [ "$(echo "$output" | sed '$d')" = "$preview" ]

    # A script the restore cannot replace (a directory in its place) is
    # named, and the restore says it is incomplete.
    rm -rf "$ROOT" && cp -a "$KESTREL_EXAMPLES/router" "$ROOT"
    rm "$ROOT/etc/rc.d/rc.local" && mkdir "$ROOT/etc/rc.d/rc.local"
    run --separate-stderr k restore "$PLAIN"
    [ "$status" -eq 1 ]
    [[ "$stderr" == *"kestrel: cannot write etc/rc.d/rc.local: Is a directory"* ]]
    [[ "$stderr" == *"kestrel: restored, but 1 file could not be written"* ]]
    [ "$(k get eth ETH_IPADDR)" = 192.168.10.1 ]
}

@test "recover removes what a killed writer left and is idempotent" {
    sh -c 'exit 0' & dead=$!
    wait "$dead"
    echo 'ETH_MTU=1' > "$ROOT/etc/.kst-$dead-abcd1234"
    run --separate-stderr k recover
    [ "$status" -eq 0 ]
    [ "$output" = "recover: 1 action taken" ]
    [ ! -e "$ROOT/etc/.kst-$dead-abcd1234" ]
    run --separate-stderr k recover
    [ "$status" -eq 0 ] && [ -z "$output" ]
    # A writer that still runs keeps its file.
    echo 'ETH_MTU=1' > "$ROOT/etc/.kst-$$-abcd1234"
    k recover
    [ -e "$ROOT/etc/.kst-$$-abcd1234" ]
}

@test "restore and its dry run flag restored values that break their rules, as warnings" {
    long=10.0.0.9$(head -c 5000 /dev/zero | tr '\0' x)
    sed "s/^ETH_NETMASK=.*/ETH_NETMASK=255.0.255.0/; s/^ETH_IPADDR=.*/ETH_IPADDR=$long/" \
        "$PLAIN" > "$BATS_TEST_TMPDIR/bad.txt"
    for mode in --dry-run ""; do
        run --separate-stderr k restore "$BATS_TEST_TMPDIR/bad.txt" $mode
        [ "$status" -eq 0 ]
        [[ "$output" == *"  ! ETH_NETMASK=255.0.255.0: IPv4 netmask: contiguous ones"* ]]
        # A long value shortened, as the report shows it.
        [[ "$output" == *"  ! ETH_IPADDR=10.0.0.9xxx"*"... (5008 characters): "* ]]
        [[ "$output" != *"$long"* ]]
        [[ "$stderr" == *"warning: "*" restored values break their rules (marked ! above)"* ]]
    done
    # The values land as the backup has them.
    [ "$(k get eth ETH_NETMASK)" = 255.0.255.0 ]
}
