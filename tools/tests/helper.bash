# Shared set-up of the CLI tests: a private copy of the sample router tree
# per test, and the tool run as a real process on it.

: "${KESTREL_BIN:?KESTREL_BIN names the kestrel binary}"
: "${KESTREL_EXAMPLES:?KESTREL_EXAMPLES names the examples directory}"

kestrel() {
    # shellcheck disable=SC2086 # the emulator may be empty or a command
    ${KESTREL_EMULATOR:-} "$KESTREL_BIN" "$@"
}

# kestrel on the test's tree.
k() { kestrel --root "$ROOT" "$@"; }

setup_tree() {
    ROOT=$BATS_TEST_TMPDIR/router
    cp -a "$KESTREL_EXAMPLES/router" "$ROOT"
    export TMPDIR=$BATS_TEST_TMPDIR/tmp
    mkdir -p "$TMPDIR"
}

# The sample backups, plain and encrypted, and the demo password in a file.
setup_backups() {
    PLAIN=$KESTREL_EXAMPLES/backup.txt
    ENC=$KESTREL_EXAMPLES/backup.enc
    printf 'kestrel-demo\n' > "$BATS_TEST_TMPDIR/pw"
}

# Checksums of every file of a tree, to prove that nothing was touched.
# The writers' lock files (var/lock, a tmpfs on the router) are no part of
# the configuration.
tree_sum() {
    (cd "$1" && find . -path ./var/lock -prune -o -type f -print0 | sort -z | xargs -0 sha256sum)
}

# As tree_sum, without the change history (its entries carry the time).
config_sum() { tree_sum "$1" | grep -v ' \./var/data/kestrel/\(history\|revisions\)/'; }

# The plain form of a Base64 value.
b64() { printf '%s' "$1" | base64 -w0; }

# A stand-in service script that logs its name, argument and the value of
# a key of the module file at the moment it runs.
logging_service() {
    local name=$1 status=$2 file=$3 key=$4
    cat > "$ROOT/etc/rc.d/init.d/$name" <<EOS
#!/bin/sh
echo "$name \${1:-} \$(grep '^$key=' '$ROOT/etc/$file')" >> '$ROOT/runs.log'
exit $status
EOS
    chmod 755 "$ROOT/etc/rc.d/init.d/$name"
}
