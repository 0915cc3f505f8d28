#!/usr/bin/env bats
# What the backup writer writes to and what a restore reads from: regular
# files, links, standard input and output, pipes; everything else refused.

bats_require_minimum_version 1.5.0
load helper

setup() {
    setup_tree
    setup_backups
    OUT=$BATS_TEST_TMPDIR/out
    mkdir "$OUT"
}

@test "backup -o replaces a regular file whole and writes through a link to its target" {
    k backup > "$BATS_TEST_TMPDIR/expected"
    echo old > "$OUT/b.txt"
    chmod 644 "$OUT/b.txt"
    ino=$(stat -c %i "$OUT/b.txt")
    run --separate-stderr k backup -o "$OUT/b.txt"
    [ "$status" -eq 0 ] && [ -z "$output" ] && [ -z "$stderr" ]
    cmp "$OUT/b.txt" "$BATS_TEST_TMPDIR/expected"
    # A new file renamed over the old one, readable by its owner only.
    [ "$(stat -c %i "$OUT/b.txt")" != "$ino" ]
    [ "$(stat -c %a "$OUT/b.txt")" = 600 ]

    # Through a link (also a dangling one) the target is written and the
    # link stays a link.
    mkdir "$OUT/real"
    ln -s real/b.txt "$OUT/link"
    k backup -o "$OUT/link"
    [ -L "$OUT/link" ]
    cmp "$OUT/real/b.txt" "$BATS_TEST_TMPDIR/expected"
    echo old > "$OUT/real/c.txt"
    ln -s "$OUT/real/c.txt" "$OUT/link2"
    k backup -o "$OUT/link2"
    [ -L "$OUT/link2" ]
    cmp "$OUT/real/c.txt" "$BATS_TEST_TMPDIR/expected"
    # No temporary file is left beside the targets.
    [ "$(ls -A "$OUT/real")" = "b.txt
c.txt" ]

    # "-" is standard output, as no -o is.
    run --separate-stderr k backup -o -
    [ "$status" -eq 0 ]
    [ "$output" = "$(cat "$BATS_TEST_TMPDIR/expected")" ]
}

@test "backup -o refuses a directory, FIFO, socket or device and leaves it as it was" {
    mkdir "$OUT/dir"
    mkfifo "$OUT/fifo"
    # perl-base is part of every Debian system.
    perl -MIO::Socket::UNIX -e 'IO::Socket::UNIX->new(Type => SOCK_STREAM(), Local => $ARGV[0], Listen => 1) or die "$!"' "$OUT/sock"
    ln -s fifo "$OUT/to-fifo"
    targets="dir|a directory
fifo|a FIFO
sock|a socket
to-fifo|a FIFO"
    # A device node of its own (a copy of /dev/null), where one can be made.
    if mknod "$OUT/null" c 1 3 2>/dev/null; then targets="$targets
null|a character device"; fi
    before=$(ls -li "$OUT")
    while IFS='|' read -r name kind; do
        run --separate-stderr timeout 20 ${KESTREL_EMULATOR:-} "$KESTREL_BIN" --root "$ROOT" backup -o "$OUT/$name"
        [ "$status" -eq 1 ] || { echo "$name: status $status"; false; }
        [ -z "$output" ]
        [[ "$stderr" == "kestrel: cannot write $OUT/$name: "*"is $kind, not a regular file"* ]] ||
            { echo "$name: $stderr"; false; }
    done <<< "$targets"
    [ "$(ls -li "$OUT")" = "$before" ]
}

@test "backup reports why standard output or a file cannot be written" {
    run --separate-stderr k backup -o /dev/full
    [ "$status" -eq 1 ]
    [[ "$stderr" == *"character device"* ]]
    run --separate-stderr bash -c "\${KESTREL_EMULATOR:-} \"\$KESTREL_BIN\" --root '$ROOT' backup > /dev/full"
    [ "$status" -eq 1 ]
    [ "$stderr" = "kestrel: cannot write the backup to standard output: No space left on device" ]
    run --separate-stderr k backup -o "$OUT/missing/b.txt"
    [ "$status" -eq 1 ]
    [ "$stderr" = "kestrel: cannot write $OUT/missing/b.txt: No such file or directory" ]
    # A module file that is there but cannot be read: no backup without it.
    rm "$ROOT/etc/settings.gre" && mkdir "$ROOT/etc/settings.gre"
    run --separate-stderr k backup -o "$OUT/b.txt"
    [ "$status" -eq 1 ]
    [ "$stderr" = "kestrel: cannot read settings.gre: Is a directory; no backup written" ]
    [ ! -e "$OUT/b.txt" ]
}

@test "restore from standard input and from pipes gives what the same file gives" {
    ref=$BATS_TEST_TMPDIR/ref
    cp -a "$ROOT" "$ref"
    kestrel --root "$ref" restore "$PLAIN" > /dev/null
    expected=$(tree_sum "$ref")

    restored_by() {
        rm -rf "$ROOT" && cp -a "$KESTREL_EXAMPLES/router" "$ROOT"
        run --separate-stderr bash -c "$1"
        [ "$status" -eq 0 ] || { echo "$1: $stderr"; false; }
        [[ "${lines[-1]}" == "restored: 7 files changed"* ]]
        [ "$(tree_sum "$ROOT")" = "$expected" ] || { echo "differs: $1"; false; }
    }
    K="\${KESTREL_EMULATOR:-} \"\$KESTREL_BIN\" --root '$ROOT'"
    restored_by "$K restore - < '$PLAIN'"
    restored_by "cat '$PLAIN' | $K restore -"
    restored_by "$K restore <(cat '$PLAIN')"
    restored_by "$K restore /dev/stdin < '$PLAIN'"
    restored_by "cat '$ENC' | $K restore - --password-file '$BATS_TEST_TMPDIR/pw'"
    restored_by "$K restore <(cat '$ENC') < '$BATS_TEST_TMPDIR/pw'"
    # The private copies are gone.
    [ -z "$(ls -A "$TMPDIR")" ]

    # The dry run reads standard input the same way.
    rm -rf "$ROOT" && cp -a "$KESTREL_EXAMPLES/router" "$ROOT"
    run --separate-stderr bash -c "cat '$PLAIN' | $K restore - --dry-run"
    [[ "$output" == *"dry run: 7 files would change; nothing was touched" ]]

    # An encrypted backup on standard input leaves no room for the password.
    run --separate-stderr bash -c "$K restore - < '$ENC'"
    [ "$status" -eq 2 ]
    [[ "$stderr" == *"--password-file"* ]]
}

@test "inputs that are no backup are refused at once and change nothing" {
    d=$BATS_TEST_TMPDIR/in
    mkdir "$d"
    : > "$d/empty"
    head -c 4096 /dev/urandom > "$d/random"
    printf 'just some text\nwithout a setting\n' > "$d/text"
    printf 'ETH_IPADDR=10.9.9.9\0\n' > "$d/nul"
    # A backup line, then far more than any backup holds.
    { echo 'ETH_IPADDR=10.9.9.9'; head -c 5000000 /dev/zero | tr '\0' '#'; } > "$d/huge"
    mkfifo "$d/fifo"
    before=$(tree_sum "$ROOT")
    K="timeout 20 \${KESTREL_EMULATOR:-} \"\$KESTREL_BIN\" --root '$ROOT'"
    while IFS='|' read -r cmd why; do
        run --separate-stderr bash -c "$K $cmd"
        [ "$status" -eq 1 ] || { echo "$cmd: status $status"; false; }
        [ -z "$output" ]
        [[ "$stderr" == "kestrel: not a backup: "*"$why"*"; nothing changed" ]] ||
            { echo "$cmd: $stderr"; false; }
    done <<EOF
restore '$d'|is a directory
restore /dev/zero|is a character device
restore - < /dev/zero|is a character device
restore '$d/fifo'|sent no data
restore - < <(:)|sent no data
restore '$d/empty'|is empty
restore '$d/empty' --dry-run|is empty
restore '$d/random'|holds
restore '$d/text'|holds no KEY=VALUE line
restore '$d/nul'|holds binary data
restore '$d/huge'|is larger than 4 MiB
restore - < '$d/huge'|is larger than 4 MiB
restore <(cat '$d/huge')|is larger than 4 MiB
EOF
    [ "$(tree_sum "$ROOT")" = "$before" ]
    [ -z "$(ls -A "$TMPDIR")" ]
}
