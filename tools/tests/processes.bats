#!/usr/bin/env bats
# What each command's process maps: only `serve` (its own executable,
# kestrel-web) loads the web server's libraries, and libcrypto is loaded
# only by a command that encrypts or decrypts a backup. The dynamic loader
# names every library it maps (LD_DEBUG=libs), also under the emulator.

load helper

setup() {
    setup_tree
    setup_backups
}

# The libraries that the process run by "$@" (kestrel on the test's tree)
# maps, one file name a line: the first process the loader speaks for,
# not the service scripts it may run. Under the user-mode emulator only the
# emulated program's loader is asked (the emulator's own libraries are the
# host's business).
mapped() {
    if [ -n "${KESTREL_EMULATOR:-}" ]; then
        QEMU_SET_ENV=LD_DEBUG=libs k "$@" 2>&1 >/dev/null
    else
        LD_DEBUG=libs k "$@" 2>&1 >/dev/null
    fi | awk -F: '/calling init:/ { pid = $1 + 0; if (!first) first = pid;
                   if (pid == first) { n = split($0, p, "/"); print p[n] } }' | sort -u
}

@test "get, show, set, check, backup and a plain restore load no TLS, crypto, HTTP or compression library" {
    for cmd in "get eth ETH_IPADDR" "show eth" "set eth ETH_MTU=1400" "check" \
               "backup -o $BATS_TEST_TMPDIR/out.backup" "restore $PLAIN"; do
        # shellcheck disable=SC2086
        libs=$(mapped $cmd)
        echo "$cmd: $libs"
        # The loader spoke: the library itself is among what it mapped.
        echo "$libs" | grep -q '^libkestrel\.so'
        [ -z "$(echo "$libs" | grep -E '^lib(ssl|crypto|cpp-httplib|brotli[a-z]*|z)\.so')" ]
    done
}

@test "an encrypted backup loads libcrypto when it is written or read, and round-trips" {
    libs=$(mapped backup --password-file "$BATS_TEST_TMPDIR/pw" -o "$BATS_TEST_TMPDIR/enc.backup")
    echo "$libs" | grep -q '^libcrypto\.so'
    head -c 10 "$BATS_TEST_TMPDIR/enc.backup" | grep -q '^U2FsdGVkX1'
    # Lines of 64 characters, as openssl enc -base64 writes them.
    [ "$(awk 'length > 64' "$BATS_TEST_TMPDIR/enc.backup" | wc -l)" -eq 0 ]
    # It holds what the plain backup holds: a restore of either would do the same.
    k backup -o "$BATS_TEST_TMPDIR/plain.backup"
    k restore "$BATS_TEST_TMPDIR/plain.backup" --dry-run > "$BATS_TEST_TMPDIR/plain.out"
    k restore "$BATS_TEST_TMPDIR/enc.backup" --password-file "$BATS_TEST_TMPDIR/pw" --dry-run \
        > "$BATS_TEST_TMPDIR/enc.out"
    diff "$BATS_TEST_TMPDIR/plain.out" "$BATS_TEST_TMPDIR/enc.out"
    # And the enc command reads it.
    if command -v openssl >/dev/null; then
        openssl enc -d -aes-256-cbc -md sha256 -base64 -pass "file:$BATS_TEST_TMPDIR/pw" \
            -in "$BATS_TEST_TMPDIR/enc.backup" | cmp - "$BATS_TEST_TMPDIR/plain.backup"
    fi
    libs=$(mapped restore "$ENC" --password-file "$BATS_TEST_TMPDIR/pw" --dry-run)
    echo "$libs" | grep -q '^libcrypto\.so'
}

@test "serve without the page's executable says so" {
    # A copy of the tool alone finds no kestrel-web beside it.
    mkdir "$BATS_TEST_TMPDIR/bin"
    cp "$KESTREL_BIN" "$BATS_TEST_TMPDIR/bin/kestrel"
    # shellcheck disable=SC2086
    run ${KESTREL_EMULATOR:-} "$BATS_TEST_TMPDIR/bin/kestrel" --root "$ROOT" serve --listen 127.0.0.1:0
    [ "$status" -eq 1 ]
    [[ "$output" == "kestrel: the page is not installed (no "*"kestrel-web)" ]]
}

@test "without libcrypto an encrypted backup fails with the reason, and the rest works" {
    [ -z "${KESTREL_EMULATOR:-}" ] || skip "the emulated program's libraries are not the host's"
    lib=$(ldconfig -p | sed -n 's/.*libcrypto\.so\.[0-9.]* (.*x86-64.*) => //p' | head -n 1)
    [ -n "$lib" ] || skip "no libcrypto known to the loader"
    unshare -rm true 2>/dev/null || skip "no mount namespace here"
    # libcrypto is an empty file in a private mount namespace.
    hidden() {
        unshare -rm sh -c 'mount --bind /dev/null "$1" && shift && exec "$@"' sh \
            "$(readlink -f "$lib")" "$KESTREL_BIN" --root "$ROOT" "$@"
    }
    run hidden backup --password-file "$BATS_TEST_TMPDIR/pw" -o "$BATS_TEST_TMPDIR/enc.backup"
    [ "$status" -eq 1 ]
    [[ "$output" == "kestrel: cannot encrypt the backup: cannot load libcrypto"*" for the backup cipher: "* ]]
    [ ! -e "$BATS_TEST_TMPDIR/enc.backup" ]
    run hidden restore "$ENC" --password-file "$BATS_TEST_TMPDIR/pw"
    [ "$status" -eq 1 ]
    [[ "$output" == *"cannot restore the backup: cannot load libcrypto"*" for the backup cipher: "*"; nothing changed"* ]]
    run hidden get eth ETH_IPADDR
    [ "$status" -eq 0 ]
    [ "$output" = 192.168.1.1 ]
    run hidden restore "$PLAIN" --dry-run
    [ "$status" -eq 0 ]
}
