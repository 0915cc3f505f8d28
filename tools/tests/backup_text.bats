#!/usr/bin/env bats
# Backups as some tools leave them, and values in them that the rules
# refuse: what restore and check make of them.

bats_require_minimum_version 1.5.0
load helper

setup() {
    setup_tree
    setup_backups
}

@test "a backup whose lines end in carriage returns alone restores and checks as its line-feed form" {
    tr '\n' '\r' < "$PLAIN" > "$BATS_TEST_TMPDIR/cr.txt"
    run --separate-stderr k restore "$PLAIN" --dry-run
    lf_preview=$output
    [[ "$lf_preview" == *"files would change"* ]]
    run --separate-stderr k restore "$BATS_TEST_TMPDIR/cr.txt" --dry-run
    [ "$status" -eq 0 ]
    [ "$output" = "$lf_preview" ]

    other=$BATS_TEST_TMPDIR/other
    cp -a "$ROOT" "$other"
    k restore "$BATS_TEST_TMPDIR/cr.txt" > /dev/null
    kestrel --root "$other" restore "$PLAIN" > /dev/null
    [ "$(config_sum "$ROOT")" = "$(config_sum "$other")" ]

    # check reads it so too: a bad value in it is found.
    sed 's/^ETH_NETMASK=.*/ETH_NETMASK=255.0.255.0/' "$PLAIN" | tr '\n' '\r' > "$BATS_TEST_TMPDIR/bad.txt"
    run --separate-stderr kestrel check "$BATS_TEST_TMPDIR/bad.txt"
    [ "$status" -eq 1 ]
    [ "$output" = "eth  ETH_NETMASK=255.0.255.0  ! IPv4 netmask: contiguous ones, like 255.255.255.0" ]
    run --separate-stderr kestrel check --json "$BATS_TEST_TMPDIR/bad.txt"
    [ "$status" -eq 1 ]
    [ "$(jq -cS . <<< "$output")" = '[{"key":"ETH_NETMASK","module":"eth","rule":"IPv4 netmask: contiguous ones, like 255.255.255.0","value":"255.0.255.0"}]' ]
}

@test "check refuses a value longer than any key takes and values a shell would run" {
    {
        cat "$PLAIN" | grep -v '^SNMP_LOCATION=\|^IPSEC_DESCRIPTION='
        printf 'SNMP_LOCATION=%s\n' "$(head -c 70000 /dev/zero | tr '\0' a)"
        echo 'IPSEC_DESCRIPTION="a b" ; touch pwned; ""'
    } > "$BATS_TEST_TMPDIR/b.txt"
    run --separate-stderr kestrel check "$BATS_TEST_TMPDIR/b.txt"
    [ "$status" -eq 1 ]
    [[ "$output" == *"snmp  SNMP_LOCATION=aaaa"*"  ! text: at most 65536 bytes as stored"* ]]
    [[ "$output" == *'ipsec  IPSEC_DESCRIPTION=a b" ; touch pwned; "  ! text with a space: no $'* ]]
    # The restore lands them as they are; check of the tree then finds them.
    k restore "$BATS_TEST_TMPDIR/b.txt" > /dev/null
    run --separate-stderr k check
    [ "$status" -eq 1 ]
    [[ "$output" == *"snmp  SNMP_LOCATION="*"text: at most 65536 bytes"* ]]
    [[ "$output" == *"ipsec  IPSEC_DESCRIPTION="*"text with a space: no $"* ]]
}
