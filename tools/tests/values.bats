#!/usr/bin/env bats
# Values checked by their meaning, through the library's checks: what set
# refuses and accepts, what show flags, what check reports.

bats_require_minimum_version 1.5.0
load helper

setup() { setup_tree; }

@test "set checks each value by its meaning; a refusal names key, value and rule and writes nothing" {
    ssid33=$(printf 'S%.0s' {1..33}) ssid32=$(printf 'S%.0s' {1..32})
    hex64=$(printf 'a1%.0s' {1..32}) print63=$(printf 'p%.0s' {1..62})!
    before=$(tree_sum "$ROOT")
    while IFS='|' read -r mod key value rule; do
        run --separate-stderr k set "$mod" "$key=$value"
        if [ "$rule" = ok ]; then
            [ "$status" -eq 0 ] || { echo "$key=$value refused: $stderr"; false; }
            continue
        fi
        [ "$status" -eq 1 ] || { echo "$key=$value accepted"; false; }
        [[ "$stderr" == "kestrel: $key="*": $rule"* ]] || { echo "$key=$value: $stderr"; false; }
        [[ "$stderr" == *"kestrel: nothing written" ]]
    done <<EOF
eth|ETH_NETMASK|255.0.255.0|IPv4 netmask: contiguous ones
eth|ETH_NETMASK|255.255.254.0|ok
eth|ETH_NETMASK6|129|IPv6 prefix length: 0 to 128
eth|ETH_NETMASK6|128|ok
wireguard|WIREGUARD_IF_IPV4PREFIX|33|IPv4 prefix length: 0 to 32
wireguard|WIREGUARD_IF_IPV4PREFIX|32|ok
eth|ETH_DHCP_STAT_MAC1|zz:zz:zz:zz:zz:zz|MAC address
eth|ETH_DHCP_STAT_MAC1|00:0a:14:80:01|MAC address
eth|ETH_DHCP_STAT_MAC1|00:0A:14:80:01:ff|ok
nat|NAT_REMOTE_HTTP_PORT|70000|port: 1 to 65535
nat|NAT_REMOTE_HTTP_PORT|65535|ok
fw|FW_PRE_RULE1_DST_PORT|2000-1000|port or port range
fw|FW_PRE_RULE1_DST_PORT|0-10|port or port range
fw|FW_PRE_RULE1_DST_PORT|1000:2000|ok
eth|ETH_MTU|70000|MTU: 68 to 65535
eth|ETH_MTU|67|MTU: 68 to 65535
eth|ETH_MTU|68|ok
wifi_ap|WIFI_AP_SSID|$ssid33|SSID: 1 to 32 bytes
wifi_ap|WIFI_AP_SSID|$ssid32|ok
wifi_ap|WIFI_AP_WPAPSK|seven77|WPA key: 8 to 63 printable ASCII characters, or 64 hex digits
wifi_ap|WIFI_AP_WPAPSK|${hex64}x|WPA key
wifi_ap|WIFI_AP_WPAPSK|eight888|ok
wifi_ap|WIFI_AP_WPAPSK|$print63|ok
wifi_ap|WIFI_AP_WPAPSK|$hex64|WPA key of type passphrase
dyndns|DYNDNS_HOSTNAME|-bad.example|host name
dyndns|DYNDNS_HOSTNAME|a..b|host name
dyndns|DYNDNS_HOSTNAME|router14.plant.example|ok
vlan|VLAN_ID|4095|VLAN ID: 1 to 4094
vlan|VLAN_ID|4094|ok
fw|FW_PRE_RULE1_SRC_IPADDR|10.0.0.0/33|IPv4 network
fw6|FW6_PRE_RULE1_SRC_NET|2001:db8::/129|IPv6 network
eth|ETH_GATEWAY||ok
eth|ETH_MTU||ok
EOF
    # Derived keys are the module's to set.
    run --separate-stderr k set ppp PPP_PING_BIND=1
    [ "$status" -eq 1 ]
    [[ "$stderr" == *"PPP_PING_BIND is derived by ppp from its other keys"* ]]
    # Accepted values are stored; a refused secret is not echoed.
    [ "$(k get eth ETH_NETMASK6 ETH_DHCP_STAT_MAC1)" = "128
00:0A:14:80:01:ff" ]
    # 64 hex digits are a key of type secret, not a passphrase.
    k set wifi_ap WIFI_AP_WPAPSKTYPE=secret WIFI_AP_WPAPSK="$hex64"
    [ "$(k get --secrets wifi_ap WIFI_AP_WPAPSK)" = "$hex64" ]
    run --separate-stderr k set wifi_ap WIFI_AP_WPAPSK=seven77
    [[ "$stderr" == "kestrel: WIFI_AP_WPAPSK=********: WPA key"* ]]
    [[ "$stderr" != *seven77* ]]
}

@test "set refuses a change that breaks a rule over several values, not one the file already breaks" {
    cp "$ROOT/etc/settings.eth" "$BATS_TEST_TMPDIR/eth.before"
    while IFS='|' read -r assign rule; do
        run --separate-stderr k set eth $assign
        [ "$status" -eq 1 ] || { echo "accepted: $assign"; false; }
        [[ "$stderr" == *"$rule"* ]] || { echo "$assign: $stderr"; false; }
        cmp "$ROOT/etc/settings.eth" "$BATS_TEST_TMPDIR/eth.before"
    done <<'EOF'
ETH_DHCP_POOL_LO=10.0.0.5|ETH_DHCP_POOL_LO=10.0.0.5: DHCP pool: inside the interface's subnet
ETH_DHCP_POOL_LO=192.168.1.200|ETH_DHCP_POOL_LO=192.168.1.200: DHCP pool
ETH_IPADDR=10.0.0.1|ETH_DHCP_POOL_HI=192.168.1.199: DHCP pool: inside the interface's subnet
ETH_GATEWAY=10.0.0.254|ETH_GATEWAY=10.0.0.254
EOF
    # Moved together, the interface and its pool and leases are accepted.
    run --separate-stderr k set eth ETH_IPADDR=10.0.0.1 ETH_DHCP_POOL_LO=10.0.0.100 \
        ETH_DHCP_POOL_HI=10.0.0.199 ETH_DHCP_STAT_IPADDR1=10.0.0.10 ETH_DHCP_STAT_IPADDR2=10.0.0.11
    [ "$status" -eq 0 ] || { echo "$stderr"; false; }
    # A rule the file already breaks does not block an unrelated change.
    sed -i 's/^ETH_DHCP_POOL_LO=.*/ETH_DHCP_POOL_LO=172.16.0.1/' "$ROOT/etc/settings.eth"
    run --separate-stderr k set eth ETH_MTU=1400
    [ "$status" -eq 0 ] || { echo "$stderr"; false; }
}

@test "show gives a malformed stored value as stored and flags it with its rule" {
    sed -i 's/^ETH_GATEWAY=.*/ETH_GATEWAY=999.1.1.1/; s/^ETH_MTU=.*/ETH_MTU=70000/' "$ROOT/etc/settings.eth"
    sed -i "s/^WIFI_AP_WPAPSK=.*/WIFI_AP_WPAPSK=$(b64 short)/" "$ROOT/etc/settings.wifi_ap"
    run --separate-stderr k show eth
    [ "$status" -eq 0 ]
    echo "$output" | grep -Eq '^ETH_GATEWAY +999\.1\.1\.1  ! IPv4 address: four numbers 0-255'
    echo "$output" | grep -Eq '^ETH_MTU +70000  ! MTU: 68 to 65535$'
    [[ "$output" != *231.1.1.1* ]]
    echo "$output" | grep -Eq '^ETH_IPADDR +192\.168\.1\.1$'
    run --separate-stderr k show eth --json
    [ "$(echo "$output" | jq -r '.[] | select(.key == "ETH_GATEWAY") | .value')" = 999.1.1.1 ]
    [[ "$(echo "$output" | jq -r '.[] | select(.key == "ETH_GATEWAY") | .problems[0]')" == "IPv4 address"* ]]
    [ "$(echo "$output" | jq -r '.[] | select(.key == "ETH_IPADDR") | has("problems")')" = false ]
    # A secret is flagged, its value still masked.
    run --separate-stderr k show wifi_ap
    echo "$output" | grep -Eq '^WIFI_AP_WPAPSK +\*{8}  ! WPA key'
    [[ "$output" != *short* ]]
}

@test "check reports every failing stored value of the tree or of a plain backup" {
    run --separate-stderr k check
    [ "$status" -eq 0 ]
    [ "$output" = "check: every stored value passes its check" ]

    sed -i 's/^ETH_GATEWAY=.*/ETH_GATEWAY=999.1.1.1/; s/^ETH_DHCP_POOL_LO=.*/ETH_DHCP_POOL_LO=10.0.0.1/' \
        "$ROOT/etc/settings.eth"
    sed -i "s/^WIFI_AP_WPAPSK=.*/WIFI_AP_WPAPSK=$(b64 short)/" "$ROOT/etc/settings.wifi_ap"
    run --separate-stderr k check
    [ "$status" -eq 1 ]
    [[ "$output" == *"eth  ETH_GATEWAY=999.1.1.1  ! IPv4 address"* ]]
    [[ "$output" == *"eth  ETH_DHCP_POOL_LO=10.0.0.1  ! DHCP pool: inside the interface's subnet"* ]]
    [[ "$output" == *"wifi_ap  WIFI_AP_WPAPSK=********  ! WPA key: 8 to 63"* ]]
    [[ "$output" == *"wifi_ap  WIFI_AP_WPAPSK=********  ! WPA key of type passphrase"* ]]
    [[ "$output" != *short* ]]
    [ "$(echo "$output" | wc -l)" -eq 4 ]

    # A backup is checked without a tree.
    run --separate-stderr kestrel check "$KESTREL_EXAMPLES/backup.txt"
    [ "$status" -eq 0 ]
    sed 's/^WIFI_AP_CHANNEL=.*/WIFI_AP_CHANNEL=11/; s/^ETH_NETMASK=.*/ETH_NETMASK=255.0.255.0/' \
        "$KESTREL_EXAMPLES/backup.txt" > "$BATS_TEST_TMPDIR/bad.txt"
    run --separate-stderr kestrel check - < "$BATS_TEST_TMPDIR/bad.txt"
    [ "$status" -eq 1 ]
    [ "$output" = "eth  ETH_NETMASK=255.0.255.0  ! IPv4 netmask: contiguous ones, like 255.255.255.0" ]
    run --separate-stderr kestrel check "$KESTREL_EXAMPLES/backup.enc"
    [ "$status" -eq 1 ]
    [[ "$stderr" == *"is encrypted"* ]]
}
