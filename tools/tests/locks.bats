#!/usr/bin/env bats
# Exclusive holders of the configuration lock (restore, profile switch) get
# through while shared writers keep coming.

bats_require_minimum_version 1.5.0
load helper

setup() {
    setup_tree
    setup_backups
}

# Eight writers each run `set` up to $1 times, until the file "done"
# exists; each one writes "stopped" or "ran out" into its own file when it
# ends, and "started" once its first set landed.
start_writers() {
    local n
    W=$BATS_TEST_TMPDIR/w
    mkdir -p "$W"
    for n in 1 2 3 4 5 6 7 8; do
        (
            i=0
            while [ ! -e "$W/done" ]; do
                if [ "$i" -ge "$1" ]; then
                    echo "ran out" > "$W/$n.end"
                    exit 0
                fi
                k set eth "ETH_MTU=$((1300 + n))" > /dev/null 2>&1 || { echo "set failed" > "$W/$n.end"; exit 0; }
                [ "$i" -eq 0 ] && : > "$W/$n.started"
                i=$((i + 1))
            done
            echo stopped > "$W/$n.end"
        ) &
    done
    # Every writer has landed a change before the exclusive holder starts.
    for n in 1 2 3 4 5 6 7 8; do
        while [ ! -e "$W/$n.started" ] && [ ! -e "$W/$n.end" ]; do sleep 0.05; done
    done
}

# Ends the writers and puts how each ended into $ENDS.
stop_writers() {
    : > "$W/done"
    wait
    ENDS=$(cat "$W"/*.end | sort | uniq -c | sed 's/^ *//')
}

@test "a restore and a profile switch get through eight looping writers" {
    start_writers 400
    run --separate-stderr k restore "$PLAIN"
    restore_status=$status
    run --separate-stderr k profile alt1
    profile_status=$status
    stop_writers
    echo "restore $restore_status, profile $profile_status; writers: $ENDS"
    [ "$restore_status" -eq 0 ]
    [ "$profile_status" -eq 0 ]
    # Both finished while every writer was still going.
    [ "$ENDS" = "8 stopped" ]
    [ "$(k profile)" = alt1 ]
}
