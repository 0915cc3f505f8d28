#!/usr/bin/env bats
# Finding one's way: describe, did you mean, modules --json, switches in words.

bats_require_minimum_version 1.5.0
load helper

setup() { setup_tree; }

@test "describe tells what a key means, its values, condition and value" {
    run --separate-stderr k describe ETH2_DHCP_LEASE_TIME
    [ "$status" -eq 0 ]
    [[ "$output" == *"module:   eth (Ethernet ports, Network)"* ]]
    [[ "$output" == *"label:    Lease time"* ]]
    [[ "$output" == *"section:  DHCP server"* ]]
    [[ "$output" == *"unit:     s"* ]]
    [[ "$output" == *"applies:  when ETH2_DHCP_POOL_ENABLED is 1 (on)"* ]]

    run --separate-stderr k describe eth eth_bootproto --json
    [ "$status" -eq 0 ]
    [ "$(echo "$output" | jq -c '[.key, .module, .section, .kind, .meaning, .value]')" = '["ETH_BOOTPROTO","eth","Addressing","str","choice","static"]' ]
    [ "$(echo "$output" | jq -c '.choices[0]')" = '{"value":"static","label":"disabled","display":"Static address"}' ]

    run --separate-stderr k describe WIFI_AP_WPAPSK --json
    [ "$(echo "$output" | jq -c '[.value, .masked, .secret, .base64, .when.key, .when.values]')" = '["********",true,true,true,"WIFI_AP_WPAPSKTYPE",["secret","passphrase"]]' ]
    [[ "$output" != *service-wlan-2024* ]]

    run --separate-stderr k describe ETH_MTU
    [[ "$output" == *"values:   MTU: 68 to 65535"* ]]
    [[ "$output" == *"value:    1500"* ]]
}

@test "did you mean: commands, modules and keys" {
    run --separate-stderr k shwo eth
    [ "$status" -eq 2 ]
    [ "$stderr" = "kestrel: no command shwo; did you mean show? (see kestrel --help)" ]
    run --separate-stderr k show wifi_pa
    [ "$status" -eq 2 ]
    [ "$stderr" = "kestrel: no module wifi_pa; did you mean wifi_ap? (see kestrel modules)" ]
    run --separate-stderr k set eth ETH_MTUU=1400
    [ "$status" -eq 1 ]
    [[ "$stderr" == *"ETH_MTUU is not a key of settings.eth; did you mean ETH_MTU?"* ]]
    run --separate-stderr k describe IPSEC_REMOTE_NETWRK
    [ "$status" -eq 1 ]
    [[ "$stderr" == *"did you mean IPSEC_REMOTE_NETWORK?"* ]]
    # Nothing near: no guess.
    run --separate-stderr k show zzzzzz
    [ "$stderr" = "kestrel: no module zzzzzz (see kestrel modules)" ]
}

@test "modules --json lists every module with its title and area" {
    run --separate-stderr k modules --json
    [ "$status" -eq 0 ]
    [ "$(echo "$output" | jq length)" -eq 37 ]
    [ "$(echo "$output" | jq -c '.[] | select(.module == "eth") | [.file, .title, .area, .keys, .instances]')" = '["settings.eth","Ethernet ports","Network",102,2]' ]
    [ "$(echo "$output" | jq -c '.[] | select(.module == "userware") | [.keys, .instances]')" = '[null,null]' ]
}

@test "switches take on/off and yes/no as well as 0/1" {
    run --separate-stderr k set eth ETH_PD_ENABLED=on ETH2_PD_ENABLED=No ipsec_enabled=off
    [ "$status" -eq 1 ]  # ipsec_enabled is no key of eth
    run --separate-stderr k set eth ETH_PD_ENABLED=on ETH2_PD_ENABLED=No
    [ "$status" -eq 0 ]
    [ "$(k get eth ETH_PD_ENABLED ETH2_PD_ENABLED)" = "1
0" ]
    run --separate-stderr k set ipsec IPSEC2_ENABLED=on
    [ "$status" -eq 0 ]
    [ "$(k get ipsec IPSEC2_ENABLED)" = 1 ]
    # A choice that is no switch keeps its own words.
    run --separate-stderr k set eth ETH_BOOTPROTO=on
    [ "$status" -eq 1 ]
}
