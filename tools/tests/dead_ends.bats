#!/usr/bin/env bats
# No dead ends: binary Base64 fields, a DHCP server without its subnet, a
# backup key on two lines, and the router's own fresh backup.

bats_require_minimum_version 1.5.0
load helper

setup() { setup_tree; }

@test "a Base64 field holding binary data is shown as such, kept exactly and blocks nothing" {
    der=$(printf '0\x82\x01\x0a\x02\x00\x01\xff' | base64 -w0)
    sed -i "s|^ETH2_IEEE8021X_CA_CERT=.*|ETH2_IEEE8021X_CA_CERT=$der|" "$ROOT/etc/settings.eth"
    run --separate-stderr k show eth
    [ "$status" -eq 0 ]
    echo "$output" | grep -Eq '^ETH2_IEEE8021X_CA_CERT +binary, 8 bytes$'
    run --separate-stderr k show eth --json
    [ "$(echo "$output" | jq -c '.[] | select(.key == "ETH2_IEEE8021X_CA_CERT") | [.value, .binary, .bytes]')" = '["binary, 8 bytes",true,8]' ]
    run --separate-stderr k check
    [ "$status" -eq 0 ]

    # Saving another field of the same port keeps the binary field's line.
    run --separate-stderr k set eth ETH2_MTU=1400
    [ "$status" -eq 0 ]
    [ "$(grep '^ETH2_MTU=' "$ROOT/etc/settings.eth")" = ETH2_MTU=1400 ]
    [ "$(grep '^ETH2_IEEE8021X_CA_CERT=' "$ROOT/etc/settings.eth")" = "ETH2_IEEE8021X_CA_CERT=$der" ]

    # get has no plain form to print; --stored prints the file's.
    run --separate-stderr k get eth ETH2_IEEE8021X_CA_CERT
    [ "$status" -eq 1 ]
    [[ "$stderr" == *"holds binary data (binary, 8 bytes)"* ]]
    [ "$(k get --stored eth ETH2_IEEE8021X_CA_CERT)" = "$der" ]

    # A backup holding it checks clean as well.
    k backup -o "$BATS_TEST_TMPDIR/b.txt"
    run --separate-stderr k check "$BATS_TEST_TMPDIR/b.txt"
    [ "$status" -eq 0 ]
}

@test "a static interface with a DHCP server needs its netmask" {
    cp "$ROOT/etc/settings.eth" "$BATS_TEST_TMPDIR/eth.before"
    for mask in 0.0.0.0 ''; do
        run --separate-stderr k set eth ETH_NETMASK="$mask"
        [ "$status" -eq 1 ]
        [[ "$stderr" == *"ETH_NETMASK=${mask}: DHCP server: needs the interface's netmask"* ]]
    done
    cmp "$BATS_TEST_TMPDIR/eth.before" "$ROOT/etc/settings.eth"
    # Without the server the netmask may go.
    run --separate-stderr k set eth ETH_DHCP_POOL_ENABLED=0 ETH_NETMASK=0.0.0.0
    [ "$status" -eq 0 ]
}

@test "check of a backup reports each value once" {
    k backup -o "$BATS_TEST_TMPDIR/b.txt"
    sed -i 's/^ETH_IEEE8021X_CA_CERT=.*/ETH_IEEE8021X_CA_CERT=@@@/; s/^ETH_MTU=.*/ETH_MTU=99999/' \
        "$BATS_TEST_TMPDIR/b.txt"
    printf 'ETH_IEEE8021X_CA_CERT=@@@\nETH_MTU=99999\neth_mtu=99999\n' >> "$BATS_TEST_TMPDIR/b.txt"
    run --separate-stderr k check "$BATS_TEST_TMPDIR/b.txt"
    [ "$status" -eq 1 ]
    [ "$(echo "$output" | grep -c ETH_IEEE8021X_CA_CERT)" -eq 1 ]
    [ "$(echo "$output" | grep -c ETH_MTU)" -eq 1 ]
}

@test "restoring the router's own fresh backup changes no setting" {
    # The sample tree's two-factor secret is 0644 (a checkout drops the 0600
    # the generator gives it): the restore would only tighten that.
    chmod 644 "$ROOT/var/data/tfa/totp/admin"
    k backup -o "$BATS_TEST_TMPDIR/b.txt"
    run --separate-stderr k restore --dry-run "$BATS_TEST_TMPDIR/b.txt"
    [ "$status" -eq 0 ]
    [ "${lines[-1]}" = "dry run: nothing would change; 1 file would only get the restore's permissions" ]
    run --separate-stderr k restore "$BATS_TEST_TMPDIR/b.txt"
    [ "$status" -eq 0 ]
    [ "${lines[-1]}" = "restored: nothing changed; 1 file only got the restore's permissions" ]
    [ "$(stat -c %a "$ROOT/var/data/tfa/totp/admin")" = 600 ]
    # Once it has them, the next fresh backup changes nothing at all.
    k backup -o "$BATS_TEST_TMPDIR/b2.txt"
    run --separate-stderr k restore --dry-run "$BATS_TEST_TMPDIR/b2.txt"
    [ "$status" -eq 0 ]
    [ "$output" = "dry run: nothing would change" ]
}

@test "a restore of what is no backup is refused before anything is read into the tree" {
    printf '\x89PNG\r\n\x1a\n\0\0\0\rIHDR' > "$BATS_TEST_TMPDIR/photo.png"
    run --separate-stderr k restore --dry-run "$BATS_TEST_TMPDIR/photo.png"
    [ "$status" -eq 1 ]
    [ "$stderr" = "kestrel: not a backup: $BATS_TEST_TMPDIR/photo.png holds binary data; nothing changed" ]
}
