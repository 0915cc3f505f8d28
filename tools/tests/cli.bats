#!/usr/bin/env bats
# The kestrel tool's inspection and change commands on copies of the sample
# router tree: modules, show, get, set, apply, profile, help and errors.

bats_require_minimum_version 1.5.0
load helper

setup() { setup_tree; }

@test "help for the tool and every command; usage errors exit 2 on stderr" {
    run --separate-stderr kestrel --help
    [ "$status" -eq 0 ]
    help=$output
    for c in modules show get set apply profile restore backup; do
        [[ "$help" == *"  $c "* ]]
        run --separate-stderr kestrel "$c" --help
        [ "$status" -eq 0 ]
        [[ "$output" == *"Usage"* ]]
    done

    run --separate-stderr kestrel --root "$BATS_TEST_TMPDIR/nowhere" show eth
    [ "$status" -eq 2 ]
    [[ "$stderr" == *"is not a directory"* ]]

    for args in "" "frobnicate" "show" "get eth" "set eth" "set eth ETH_IPADDR" \
                "show nosuchmodule" "apply eth 0" "apply gre 9" "profile alt9" \
                "show eth --bogus"; do
        run --separate-stderr k $args
        [ "$status" -eq 2 ] || { echo "args: $args status $status"; false; }
        [ -z "$output" ]
        [ -n "$stderr" ]
    done
}

@test "option forms: --name=VALUE, -oFILE, options between words, -- and negative numbers" {
    run --separate-stderr kestrel --root="$ROOT" get eth --json ETH_MTU --secrets
    [ "$status" -eq 0 ]
    [ "$(echo "$output" | jq -r '.[0].value')" = 1500 ]
    k backup -o"$BATS_TEST_TMPDIR/a.backup"
    k backup --output="$BATS_TEST_TMPDIR/b.backup"
    grep -qx 'ETH_MTU=1500' "$BATS_TEST_TMPDIR/a.backup"
    cmp "$BATS_TEST_TMPDIR/a.backup" "$BATS_TEST_TMPDIR/b.backup"
    # After "--" a word is a key however it starts.
    run --separate-stderr k get eth -- --json
    [ "$status" -eq 1 ]
    [ "$stderr" = "kestrel: --json is not a key of settings.eth" ]
    # -1 is the module-wide instance, not an option.
    logging_service vlan 0 settings.vlan VLAN_ID
    run --separate-stderr k apply vlan -1
    [ "$status" -eq 0 ] || { echo "$stderr"; false; }
    grep -q '^vlan ' "$ROOT/runs.log"
    run --separate-stderr k set eth ETH_MTU=1400 --confirm=0 --apply
    [ "$status" -eq 2 ]
    [ "$stderr" = "kestrel: --confirm: 0 is not from 1 to 86400 (see kestrel set --help)" ]
    run --separate-stderr k set --dry-run eth ETH_MTU=1400 --json
    [ "$status" -eq 0 ]
    [ "$(echo "$output" | jq -c '.files[0].keys[0] | [.key, .before, .after]')" = '["ETH_MTU","1500","1400"]' ]
    grep -qx 'ETH_MTU=1500' "$ROOT/etc/settings.eth"
}

@test "modules lists every catalogue file; key counts match the saved files" {
    run --separate-stderr k modules
    [ "$status" -eq 0 ]
    [[ "${lines[0]}" == MODULE*FILE*KEYS*INSTANCES ]]
    echo "$output" | grep -Eq '^userware +settings.userware +- +-$'
    echo "$output" | grep -Eq '^eth +settings.eth +102 +2$'
    echo "$output" | grep -Eq '^ipsec +settings.ipsec +[0-9]+ +4$'
    echo "$output" | grep -Eq '^vlan +settings.vlan +117 +3$'
    # Every module file of the sample was written by the library's save, so
    # its line count is the number of keys the tool's table walk finds.
    while read -r mod file keys _; do
        [ "$keys" = "-" ] && continue
        [ "$(wc -l < "$ROOT/etc/$file")" -eq "$keys" ] || { echo "$file"; false; }
    done < <(echo "$output" | tail -n +2)
}

@test "show lists every key in file order with labels, decoded Base64 and masked secrets" {
    run --separate-stderr k show eth
    [ "$status" -eq 0 ]
    [ -z "$stderr" ]
    diff <(echo "$output" | awk '{print $1}') <(cut -d= -f1 "$ROOT/etc/settings.eth")
    echo "$output" | grep -Eq '^ETH_BOOTPROTO +static  \(disabled\)$'
    echo "$output" | grep -Eq '^ETH2_BOOTPROTO +dhcp  \(enabled\)$'
    echo "$output" | grep -Eq '^ETH_MEDIA +\(auto-negotiation\)$'
    echo "$output" | grep -Eq '^ETH2_MEDIA +100BaseTx-FD  \(100 Mbps Full Duplex\)$'
    echo "$output" | grep -Eq '^ETH_IPADDR +192\.168\.1\.1$'
    echo "$output" | grep -Eq '^ETH_IPADDR6 +fd00:14::1$'
    # The certificate is shown decoded, its lines escaped onto one line.
    echo "$output" | grep -Eq '^ETH2_IEEE8021X_CA_CERT +-----BEGIN CERTIFICATE-----\\nMII'
    echo "$output" | grep -Eq '^ETH2_IEEE8021X_PASSWORD +\*{8}$'
    echo "$output" | grep -Eq '^ETH2_IEEE8021X_LOCAL_KEY +\*{8}$'
    echo "$output" | grep -Eq '^ETH2_IEEE8021X_IDENTITY +router14@plant\.example$'
    [[ "$output" != *"Dot1x-key-2024"* ]]
    [[ "$output" != *"$(b64 Dot1x-key-2024)"* ]]

    run --separate-stderr k show eth --secrets
    echo "$output" | grep -Eq '^ETH2_IEEE8021X_PASSWORD +Dot1x-key-2024$'
    echo "$output" | grep -Eq '^ETH2_IEEE8021X_LOCAL_KEY +-----BEGIN PRIVATE KEY-----'
}

@test "secrets of every kind are masked by show" {
    while read -r mod key plain; do
        run --separate-stderr k show "$mod"
        [ "$status" -eq 0 ]
        echo "$output" | grep -Eq "^$key +\*{8}\$" || { echo "$mod $key"; false; }
        [[ "$output" != *"$plain"* ]] || { echo "$plain shown"; false; }
        run --separate-stderr k show "$mod" --secrets
        echo "$output" | grep -Fq "$plain"
    done <<'EOF'
wifi_ap WIFI_AP_WPAPSK service-wlan-2024
ppp PPP_PASSWORD2 Apn2-pass
sim SIM_PIN 4711
sim SIM_PIN2 0815
snmp SNMP_COMMUNITY plant14rw
snmp SNMP_COMMUNITY_RO plant14ro
snmp SNMP_AUTH_PASSWORD Snmp-auth-2024
ipsec IPSEC_PSK Hq-Plant14-PSK!
EOF
    # Settings that merely name a kind of key stay visible.
    run --separate-stderr k show wifi_ap
    echo "$output" | grep -Eq '^WIFI_AP_WPAPSKTYPE +passphrase  \(ASCII passphrase\)$'
}

@test "show flags values outside their choice list" {
    sed -i 's/^ETH_BRIDGED=0$/ETH_BRIDGED=7/; s/^ETH_BOOTPROTO=static$/ETH_BOOTPROTO=bootp/' \
        "$ROOT/etc/settings.eth"
    run --separate-stderr k show eth
    echo "$output" | grep -Eq '^ETH_BRIDGED +7  ! not in its list$'
    echo "$output" | grep -Eq '^ETH_BOOTPROTO +bootp  ! not in its list$'
    echo "$output" | grep -Eq '^ETH2_BRIDGED +0  \(no\)$'
    run --separate-stderr k show eth --json
    [ "$(echo "$output" | jq -r '.[] | select(.key == "ETH_BRIDGED") | .valid')" = false ]
    [ "$(echo "$output" | jq -r '.[] | select(.key == "ETH2_BRIDGED") | .valid')" = true ]
}

@test "show --json gives one object per key with key, value, kind and label" {
    run --separate-stderr k show eth --json
    [ "$status" -eq 0 ]
    [ "$(echo "$output" | jq length)" -eq "$(wc -l < "$ROOT/etc/settings.eth")" ]
    # One object per line, so line-oriented scripts can read it too.
    [ "$(echo "$output" | grep -c '^{"key":')" -eq "$(wc -l < "$ROOT/etc/settings.eth")" ]
    o=$(echo "$output" | jq -c '.[] | select(.key == "ETH2_MEDIA") | [.value, .kind, .label]')
    [ "$o" = '["100BaseTx-FD","str","100 Mbps Full Duplex"]' ]
    o=$(echo "$output" | jq -c '.[] | select(.key == "ETH_IPADDR") | [.value, .kind, .label]')
    [ "$o" = '["192.168.1.1","ip",null]' ]
    o=$(echo "$output" | jq -c '.[] | select(.key == "ETH_MTU") | [.value, .kind]')
    [ "$o" = '["1500","int"]' ]
    [ "$(echo "$output" | jq -r '.[] | select(.key == "ETH2_IEEE8021X_PASSWORD") | .value')" = '********' ]

    run --separate-stderr k show eth --json --secrets
    cert=$(echo "$output" | jq -r '.[] | select(.key == "ETH2_IEEE8021X_CA_CERT") | .value')
    [ "$(echo "$cert" | head -1)" = "-----BEGIN CERTIFICATE-----" ]
    [ "$(echo "$cert" | tail -1)" = "-----END CERTIFICATE-----" ]
}

@test "get prints the values one per line as set takes them; a key outside the module gives 1 and no values" {
    # Base64 fields decoded, secrets masked unless asked for (as show does).
    run --separate-stderr k get eth ETH_IPADDR ETH_GATEWAY eth2_bootproto ETH2_IEEE8021X_PASSWORD
    [ "$status" -eq 0 ]
    [ "$output" = "192.168.1.1

dhcp
********" ]
    [[ "$stderr" == *"--secrets prints them"* ]]
    [ "$(k get --secrets eth ETH2_IEEE8021X_PASSWORD)" = Dot1x-key-2024 ]
    [ "$(k get --secrets --stored eth ETH2_IEEE8021X_PASSWORD)" = "$(b64 Dot1x-key-2024)" ]
    [ "$(k get --secrets sim SIM_PIN)" = 4711 ]
    [ "$(k get sim SIM_PIN)" = '********' ]
    [ "$(k get ipsec IPSEC_PSK)" != "$(k get --secrets ipsec IPSEC_PSK)" ]
    run --separate-stderr k get --json eth ETH_MTU ETH2_IEEE8021X_PASSWORD
    [ "$(echo "$output" | jq -c '.')" = '[{"key":"ETH_MTU","value":"1500","secret":false},{"key":"ETH2_IEEE8021X_PASSWORD","value":"********","secret":true,"masked":true}]' ]

    # What get prints, set takes back unchanged.
    cp "$ROOT/etc/settings.wifi_ap" "$BATS_TEST_TMPDIR/ap.before"
    run --separate-stderr k set wifi_ap WIFI_AP_WPAPSK="$(k get --secrets wifi_ap WIFI_AP_WPAPSK)"
    [ "$status" -eq 0 ]
    cmp "$BATS_TEST_TMPDIR/ap.before" "$ROOT/etc/settings.wifi_ap"

    # One unknown key and nothing is printed, so no script reads a value
    # in the wrong position.
    run --separate-stderr k get eth ETH_IPADDR NO_SUCH_KEY ETH_MTU PPP_APN
    [ "$status" -eq 1 ]
    [ -z "$output" ]
    [ "$stderr" = "kestrel: NO_SUCH_KEY is not a key of settings.eth
kestrel: PPP_APN is not a key of settings.eth" ]
    run --separate-stderr k get eth ETH_MTUU
    [ "$stderr" = "kestrel: ETH_MTUU is not a key of settings.eth; did you mean ETH_MTU?" ]

    run --separate-stderr k get userware USERWARE_APPS NOPE
    [ "$status" -eq 1 ]
    [ -z "$output" ]
    [[ "$stderr" == *"NOPE is not in settings.userware"* ]]
}

@test "set refuses values that do not fit and then writes nothing" {
    before=$(tree_sum "$ROOT")
    while IFS='|' read -r mod assign why; do
        run --separate-stderr k set "$mod" ETH_MTU=1400 "$assign"
        [ "$status" -eq 1 ] || { echo "accepted: $assign"; false; }
        [[ "$stderr" == *"$why"* ]] || { echo "$assign: $stderr"; false; }
        [[ "$stderr" == *"nothing written"* ]]
    done <<'EOF'
eth|ETH_IPADDR=192.168.1.256|IPv4 address: four numbers 0-255
eth|ETH_IPADDR=10.0.0|IPv4 address: four numbers 0-255
eth|ETH_MTU=15x0|number: decimal digits
eth|ETH_MTU=4294967296|number: decimal digits
eth|ETH_MTU=-1|number: decimal digits
eth|ETH_IPADDR6=fd00::1::2|IPv6 address
eth|ETH_BRIDGED=2|not one of its choices: 0 (no), 1 (yes)
eth|ETH_BOOTPROTO=bootp|not one of its choices
eth|ETH_MEDIA=1000BaseT|not one of its choices
eth|ETH_IEEE8021X_IDENTITY=ab"c|text without a space: none of $
eth|ETH_IEEE8021X_IDENTITY=a;touch${IFS}pwned|text without a space: none of $
ipsec|IPSEC_DESCRIPTION=a b" ; touch pwned; "|text with a space: no $
ipsec|IPSEC_DESCRIPTION=a $(touch pwned)|text with a space: no $
ipsec|IPSEC_DESCRIPTION=`touch pwned`|text with a space: no $
eth|PPP_APN=internet|PPP_APN is not a key of settings.eth
EOF
    while IFS='|' read -r mod assign why; do
        run --separate-stderr k set "$mod" "$assign"
        [ "$status" -eq 1 ] || { echo "accepted: $assign"; false; }
        [[ "$stderr" == *"$why"* ]] || { echo "$assign: $stderr"; false; }
    done <<'EOF'
statrt|STATRT_ROUTE1_IFACE=wlan0|not one of its choices
ipsec|IPSEC2_IKE_ENC=blowfish|not one of its choices
nat|NAT_PORT3_TYPE=SCTP|not one of its choices
wifi_ap|WIFI_AP_WPAPSKTYPE=wpa|not one of its choices
vlan|VLAN_IPADDR6=10.0.0.1|IPv6 address
fw6|FW6_PRE_RULE1_SRC_NET=2001:db8::/129|IPv6 network: address or address/prefix, prefix 0-128
fw|FW_PRE_RULE1_SRC_IPADDR=10.0.0.0/33|IPv4 network: address or address/prefix, prefix 0-32
EOF
    run --separate-stderr k set eth "ETH_IEEE8021X_IDENTITY=two
lines"
    [ "$status" -eq 1 ]
    [[ "$stderr" == *"line break"* ]]
    # A refused secret is not echoed back.
    run --separate-stderr k set sim "SIM_PIN=12
34"
    [ "$status" -eq 1 ]
    [[ "$stderr" != *"12"* ]]
    [ "$(tree_sum "$ROOT")" = "$before" ]
}

@test "set accepts fitting values and labels; only the keys set change" {
    cp "$ROOT/etc/settings.eth" "$BATS_TEST_TMPDIR/eth.before"
    run --separate-stderr k set eth ETH_IPADDR=192.168.1.3 ETH_MEDIA="10 Mbps Half Duplex" \
        ETH_BRIDGED=yes ETH_MTU=1400 ETH_IPADDR6=2001:db8::7 eth_gateway=192.168.1.254 \
        ETH_IEEE8021X_IDENTITY="plant 14 router"
    [ "$status" -eq 0 ]
    [ -z "$output" ] && [ -z "$stderr" ]
    run diff "$BATS_TEST_TMPDIR/eth.before" "$ROOT/etc/settings.eth"
    [ "$(echo "$output" | grep -c '^>')" -eq 7 ]
    [[ "$output" == *'> ETH_IPADDR=192.168.1.3'* ]]
    [[ "$output" == *'> ETH_MEDIA=10BaseT-HD'* ]]
    [[ "$output" == *'> ETH_BRIDGED=1'* ]]
    [[ "$output" == *'> ETH_GATEWAY=192.168.1.254'* ]]
    [[ "$output" == *'> ETH_IPADDR6=2001:db8::7'* ]]
    [[ "$output" == *'> ETH_IEEE8021X_IDENTITY="plant 14 router"'* ]]

    # Emptying a value unsets it; a network is stored with its host bits
    # cleared.
    run --separate-stderr k set eth ETH_GATEWAY= ETH_MTU=
    [ "$status" -eq 0 ]
    grep -qx 'ETH_GATEWAY=' "$ROOT/etc/settings.eth"
    grep -qx 'ETH_MTU=' "$ROOT/etc/settings.eth"
    run --separate-stderr k set fw FW_PRE_RULE3_SRC_IPADDR=10.9.8.7/16 FW_PRE_RULE3_PROTO=UDP
    [ "$status" -eq 0 ]
    [ "$(k get fw FW_PRE_RULE3_SRC_IPADDR FW_PRE_RULE3_PROTO)" = "10.9.0.0/16
udp" ]
}

@test "set takes encoded fields in plain text and keeps the instance's other Base64 fields" {
    cert_before=$(grep '^ETH2_IEEE8021X_CA_CERT=' "$ROOT/etc/settings.eth")
    key_before=$(grep '^ETH2_IEEE8021X_LOCAL_KEY=' "$ROOT/etc/settings.eth")
    # Port 2 holds Base64 certificates: setting any of its keys decodes
    # them, and the pre-save hook encodes them again, unchanged.
    run --separate-stderr k set eth ETH2_MTU=1492
    [ "$status" -eq 0 ]
    [ "$(grep '^ETH2_IEEE8021X_CA_CERT=' "$ROOT/etc/settings.eth")" = "$cert_before" ]
    [ "$(grep '^ETH2_IEEE8021X_LOCAL_KEY=' "$ROOT/etc/settings.eth")" = "$key_before" ]
    [ "$(k get --stored --secrets eth ETH2_IEEE8021X_PASSWORD)" = "$(b64 Dot1x-key-2024)" ]

    run --separate-stderr k set eth ETH2_IEEE8021X_PASSWORD='new "pw" with spaces' \
        ETH_IEEE8021X_CA_CERT="$(printf 'line one\nline two')"
    [ "$status" -eq 0 ]
    [ "$(k get --stored --secrets eth ETH2_IEEE8021X_PASSWORD)" = "$(b64 'new "pw" with spaces')" ]
    [ "$(k get --stored eth ETH_IEEE8021X_CA_CERT)" = "$(b64 "$(printf 'line one\nline two')")" ]
    [ "$(grep '^ETH2_IEEE8021X_CA_CERT=' "$ROOT/etc/settings.eth")" = "$cert_before" ]
    run --separate-stderr k show eth --json --secrets
    [ "$(echo "$output" | jq -r '.[] | select(.key == "ETH2_IEEE8021X_PASSWORD") | .value')" = 'new "pw" with spaces' ]
    [ "$(echo "$output" | jq -r '.[] | select(.key == "ETH_IEEE8021X_CA_CERT") | .value')" = "$(printf 'line one\nline two')" ]

    # A stored field that is not Base64 is not encoded a second time.
    sed -i 's/^ETH2_IEEE8021X_LOCAL_CERT=.*/ETH2_IEEE8021X_LOCAL_CERT=not*base64/' "$ROOT/etc/settings.eth"
    cp "$ROOT/etc/settings.eth" "$BATS_TEST_TMPDIR/eth.before"
    run --separate-stderr k set eth ETH2_MTU=1500
    [ "$status" -eq 1 ]
    [[ "$stderr" == *"ETH2_IEEE8021X_LOCAL_CERT is not valid Base64"* ]]
    cmp "$BATS_TEST_TMPDIR/eth.before" "$ROOT/etc/settings.eth"
    run --separate-stderr k show eth
    echo "$output" | grep -Eq '^ETH2_IEEE8021X_LOCAL_CERT +not\*base64  ! not valid Base64$'
}

@test "set runs the Wi-Fi and mobile WAN preparation hooks" {
    wpapsk=$(k get --stored --secrets wifi_ap WIFI_AP_WPAPSK)
    run --separate-stderr k set wifi_ap WIFI_AP_CCODE=fr WIFI_AP_CHANNEL=11
    [ "$status" -eq 0 ]
    # Both access points share the radio; the key stays encoded once.
    [ "$(k get wifi_ap WIFI_AP_CCODE WIFI_AP2_CCODE WIFI_AP2_CHANNEL)" = "FR
FR
11" ]
    [ "$(k get --stored --secrets wifi_ap WIFI_AP_WPAPSK)" = "$wpapsk" ]
    [ "$(k get --secrets wifi_ap WIFI_AP_WPAPSK)" = service-wlan-2024 ]

    # The mobile WAN keeps the stored ping form of the SIM not edited.
    [ "$(k get ppp PPP_PING PPP_PING_BIND PPP_PING2 PPP_PING_BIND2)" = "1
1
1
0" ]
    run --separate-stderr k set ppp PPP_APN=iot.example PPP_PING2="enabled + bind" PPP_PING_SINTVL2=61
    [ "$status" -eq 0 ]
    [ "$(k get ppp PPP_APN PPP_PING PPP_PING_BIND PPP_PING2 PPP_PING_BIND2 PPP_PING_INTVL2)" = "iot.example
1
1
1
1
2" ]
    run --separate-stderr k set ppp PPP_PING=disabled
    [ "$(k get ppp PPP_PING PPP_PING_BIND)" = "0
0" ]
    # The SIM preparation empties the IDs; the PINs stay.
    sed -i 's/^SIM_ID=.*/SIM_ID=8949000000000001/' "$ROOT/etc/settings.sim"
    run --separate-stderr k set sim SIM_PIN2=1234
    [ "$status" -eq 0 ]
    [ "$(k get --secrets sim SIM_PIN SIM_ID SIM_PIN2)" = "4711

1234" ]
}

@test "apply runs the change hook against the stand-in scripts" {
    run --separate-stderr k apply gre 1
    [ "$status" -eq 0 ]
    [ "$output" = "gre2: would restart the service" ]
    run --separate-stderr k apply gre
    [ "$output" = "gre: would restart the service" ]
    run --separate-stderr k apply ppp
    [ "$output" = "backrt: would restart the service
ppp: would restart the service" ]
    run --separate-stderr k apply ipsec 1
    [ "$output" = "ipsec2: would stop the service
ipsec2: would start the service" ]
    run --separate-stderr k apply wifi_ap 1
    [ "$output" = "wifi1: would restart the service" ]
    run --separate-stderr k apply fw_site
    [ "$output" = "dns: would restart the service" ]
    # Serial ports carry their number, not an index, into the script name.
    run --separate-stderr k apply port 1
    [ "$output" = "port2: would restart the service" ]
    run --separate-stderr k apply port
    [ "$output" = "port1: would restart the service
port2: would restart the service" ]
    run --separate-stderr k apply ntp
    [ "$status" -eq 0 ]
    [[ "$output" == *"/usr/share/zoneinfo/daylight/GMT-01 to $ROOT/var/TZ"*"ntp: would restart the service" ]]

    logging_service gre3 3 settings.gre GRE3_ENABLED
    run --separate-stderr k apply gre 2
    [ "$status" -eq 1 ]
    [[ "$stderr" == *"change hook of gre for instance 2 failed"* ]]
    [ "$(cat "$ROOT/runs.log")" = "gre3 restart GRE3_ENABLED=0" ]
    logging_service wifi1 4 settings.wifi_ap WIFI_AP_ENABLED
    run --separate-stderr k apply wifi_ap
    [ "$status" -eq 1 ]
    [[ "$stderr" == *"(exit code 4)"* ]]

    for m in userware smtp module; do
        run --separate-stderr k apply $m
        [ "$status" -eq 1 ]
        [[ "$stderr" == *"$m has no change hook"* ]]
    done
}

@test "set --apply stops IPsec before the save and starts it after" {
    logging_service ipsec2 0 settings.ipsec IPSEC2_MTU
    run --separate-stderr k set ipsec IPSEC2_MTU=1380 --apply
    [ "$status" -eq 0 ]
    [ "$(cat "$ROOT/runs.log")" = "ipsec2 stop IPSEC2_MTU=0
ipsec2 start IPSEC2_MTU=1380" ]

    rm "$ROOT/runs.log"
    logging_service vlan2 0 settings.vlan VLAN2_ID
    logging_service vlan3 0 settings.vlan VLAN3_ID
    run --separate-stderr k set vlan VLAN2_ID=30 VLAN3_ID=40 --apply
    [ "$status" -eq 0 ]
    [ "$(cat "$ROOT/runs.log")" = "vlan2 restart VLAN2_ID=30
vlan3 restart VLAN3_ID=40" ]

    # Without --apply nothing runs.
    rm "$ROOT/runs.log"
    run --separate-stderr k set vlan VLAN2_ID=31
    [ ! -e "$ROOT/runs.log" ]
    [ -z "$output" ]
}

@test "profile shows and sets the active profile; module files follow it" {
    [ "$(k profile)" = default ]
    cp -a "$ROOT/etc/settings.eth" "$ROOT/etc/alt1/settings.eth"
    run --separate-stderr k profile alt1
    [ "$status" -eq 0 ] && [ -z "$output" ]
    [ "$(cat "$ROOT/etc/settings")" = "PROFILE=alt1" ]
    [ "$(k profile)" = alt1 ]
    k set eth ETH_IPADDR=192.168.1.77
    [ "$(k get eth ETH_IPADDR)" = 192.168.1.77 ]
    grep -qx 'ETH_IPADDR=192.168.1.77' "$ROOT/etc/alt1/settings.eth"
    grep -qx 'ETH_IPADDR=192.168.1.1' "$ROOT/etc/settings.eth"

    run --separate-stderr k profile alt3
    [ "$status" -eq 1 ]
    [[ "$stderr" == *"does not exist"* ]]
    [ "$(k profile)" = alt1 ]
    run --separate-stderr k profile default
    [ "$status" -eq 0 ]
    [ "$(k get eth ETH_IPADDR)" = 192.168.1.1 ]
}

@test "--root must be a configuration tree" {
    mkdir "$BATS_TEST_TMPDIR/empty"
    for r in "$BATS_TEST_TMPDIR/empty" "$ROOT/etc"; do
        for args in "show eth" "backup" "get eth ETH_IPADDR"; do
            run --separate-stderr kestrel --root "$r" $args
            [ "$status" -eq 1 ] || { echo "$r $args: $status"; false; }
            [ -z "$output" ]
            [[ "$stderr" == "kestrel: --root $r does not look like a configuration tree"* ]]
        done
    done
    [ -z "$(ls -A "$BATS_TEST_TMPDIR/empty")" ]
    # The profile file alone, or one module file, is enough.
    mkdir -p "$BATS_TEST_TMPDIR/one/etc"
    cp "$ROOT/etc/settings.eth" "$BATS_TEST_TMPDIR/one/etc/"
    [ "$(kestrel --root "$BATS_TEST_TMPDIR/one" get eth ETH_IPADDR)" = 192.168.1.1 ]
}

@test "every error carries one kestrel: prefix, parser errors too" {
    for args in "" "frobnicate" "show" "get eth" "show eth --bogus" "set eth ETH_IPADDR" \
                "show nosuchmodule" "apply gre 9" "get eth NOPE" "restore"; do
        run --separate-stderr k $args
        [ "$status" -ne 0 ]
        [ -n "$stderr" ]
        # Every line, and only once.
        while IFS= read -r line; do
            [[ "$line" == "kestrel: "* && "$line" != "kestrel: kestrel: "* ]] ||
                { echo "args '$args': $line"; false; }
        done <<< "$stderr"
    done
}

@test "write errors say why; a failing change hook after a save says the values were saved" {
    # A profile whose directory is missing, a file size limit.
    cp "$ROOT/etc/settings" "$BATS_TEST_TMPDIR/settings.before"
    echo 'PROFILE=alt2' > "$ROOT/etc/settings"
    run --separate-stderr k set eth ETH_MTU=1400
    [ "$status" -eq 1 ]
    [[ "$stderr" == "kestrel: cannot write settings.eth: No such file or directory"* ]]
    cp "$BATS_TEST_TMPDIR/settings.before" "$ROOT/etc/settings"
    cp "$ROOT/etc/settings.eth" "$BATS_TEST_TMPDIR/eth.before"
    run --separate-stderr bash -c "trap '' XFSZ; ulimit -f 1; exec \${KESTREL_EMULATOR:-} \"\$KESTREL_BIN\" --root '$ROOT' set eth ETH_MTU=1400"
    [ "$status" -eq 1 ]
    [[ "$stderr" == "kestrel: cannot write settings.eth: File too large"* ]]
    cmp "$ROOT/etc/settings.eth" "$BATS_TEST_TMPDIR/eth.before"

    logging_service gre3 3 settings.gre GRE3_ENABLED
    run --separate-stderr k set gre GRE3_ENABLED=1 --apply
    [ "$status" -eq 1 ]
    [ "$stderr" = "kestrel: saved settings.gre, but the change hook of gre for instance 2 failed [cfg_gre_on_change]" ]
    [ "$(k get gre GRE3_ENABLED)" = 1 ]
    [ "$(cat "$ROOT/runs.log")" = "gre3 restart GRE3_ENABLED=1" ]
}

@test "set keeps keys this version does not know and lines that are no settings; show lists them" {
    f=$ROOT/etc/settings.eth
    sed -i '1i # site 14: edited by hand' "$f"
    sed -i 's/^ETH_MTU=.*/&\nETH_FUTURE_OPTION=42/' "$f"
    echo 'ETH_FUTURE_SECRET_PASSWORD=hunter2' >> "$f"
    # A value the table reads as another one stays as it was written.
    sed -i 's/^ETH_GATEWAY=.*/ETH_GATEWAY=999.1.1.1/' "$f"
    cp "$f" "$BATS_TEST_TMPDIR/eth.before"
    run --separate-stderr k set eth ETH_MTU=1400 ETH2_MTU=1492
    [ "$status" -eq 0 ]
    # Exactly the two lines set differ.
    [ "$(diff "$BATS_TEST_TMPDIR/eth.before" "$f" | grep '^[<>]')" = "< ETH_MTU=1500
> ETH_MTU=1400
< ETH2_MTU=1500
> ETH2_MTU=1492" ]
    grep -qx 'ETH2_MTU=1492' "$f"
    [ "$(head -1 "$f")" = "# site 14: edited by hand" ]
    grep -qx 'ETH_FUTURE_OPTION=42' "$f"
    grep -qx 'ETH_GATEWAY=999.1.1.1' "$f"

    # A key missing from the file is added; the rest stays.
    sed -i '/^ETH_PRIMARY_DNS=/d' "$f"
    k set eth ETH_PRIMARY_DNS=10.0.0.53
    [ "$(tail -1 "$f")" = 'ETH_PRIMARY_DNS=10.0.0.53' ]
    grep -qx 'ETH_FUTURE_OPTION=42' "$f"

    run --separate-stderr k show eth
    [ "$status" -eq 0 ]
    echo "$output" | grep -Eq '^ETH_FUTURE_OPTION +42  ! unknown to this version$'
    echo "$output" | grep -Eq '^ETH_FUTURE_SECRET_PASSWORD +\*{8}  ! unknown to this version$'
    [[ "$output" != *hunter2* ]]
    run --separate-stderr k show eth --json
    [ "$(echo "$output" | jq -c '.[] | select(.key == "ETH_FUTURE_OPTION") | [.value, .kind, .known]')" = '["42",null,false]' ]
}

@test "set and show refuse a module file that cannot be read and say why" {
    rm "$ROOT/etc/settings.eth"
    mkdir "$ROOT/etc/settings.eth"
    for args in "set eth ETH_MTU=1400" "show eth"; do
        run --separate-stderr k $args
        [ "$status" -eq 1 ]
        [[ "$stderr" == "kestrel: cannot read settings.eth: Is a directory"* ]] || { echo "$stderr"; false; }
    done
    [ -d "$ROOT/etc/settings.eth" ] && [ -z "$(ls -A "$ROOT/etc/settings.eth")" ]
}

@test "concurrent sets on different keys of one module all keep their values" {
    for round in 1 2 3; do
        keys="ETH_MTU=140$round ETH2_MTU=141$round ETH_PRIMARY_DNS=10.0.$round.1
              ETH_SECONDARY_DNS=10.0.$round.2 ETH2_PRIMARY_DNS=10.1.$round.1
              ETH2_SECONDARY_DNS=10.1.$round.2 ETH_IEEE8021X_IDENTITY=port1-$round
              ETH2_IEEE8021X_IDENTITY=router$round"
        pids=()
        for a in $keys; do
            k set eth "$a" & pids+=($!)
        done
        for p in "${pids[@]}"; do wait "$p"; done
        for a in $keys; do
            grep -qx "$a" "$ROOT/etc/settings.eth" || { echo "round $round lost $a"; false; }
        done
    done
}
