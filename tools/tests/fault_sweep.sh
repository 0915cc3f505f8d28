#!/bin/bash
# Injects one failing system call (EIO) or one SIGKILL at every call of a
# kestrel command run on a copy of a router tree, through strace or through
# the helper layer's own fault seam (KESTREL_FAULT), and checks
# each outcome: the tree is wholly the old one or wholly the one a clean run
# leaves, exit 0 only with the new tree, and nothing temporary is left in
# the tree or in the command's TMPDIR, and the newest revision's manifest
# matches the files. After every point, and on both reference trees,
# `kestrel recover` runs first (as the firmware does at boot); after a
# kill, once on a copy of the tree (which must end old or new and leave the
# original alone), then on the tree itself with an unrelated process alive
# under the killed writer's process id (as after a reboot; where a pid
# namespace allows). With strace, the clean run is also traced once to
# show that the command writes nothing outside the tree and its TMPDIR.
#
#   fault_sweep.sh [-s STRIDE] [-j JOBS] [-m eio|kill|both] [-b] [-x strace|seam] TREE WORK -- ARGS...
#
# -x seam: the faults come from inside the command's process, at the kinds
# of call its seam counts (open, read, write, sync, rename, unlink, mkdir,
# chmod, chown, lock), and no tracer is needed: this runs under an emulator
# (KESTREL_EMULATOR) too. Only the command's own process is faulted.
#
# -b: the command is the boot step itself (recover): the old tree is taken
# as it is, and every point must end with the new one once recover ran.
#
# ARGS is the command after `kestrel --root ROOT`. A point is the Nth call,
# in one process, of one system call of $SWEEP_CALLS (strace counts each
# system call in each process on its own, so each point is one fault). N
# runs from 1 to the largest count any process of a clean run makes; for
# calls made more than 40 times, in steps of STRIDE (first and last call
# always included). Prints a summary and one line per failing point; exits
# 1 when any point fails. WORK keeps the failing points' trees and logs.
set -u

: "${KESTREL_BIN:?KESTREL_BIN names the kestrel binary}"
export KESTREL_EMULATOR=${KESTREL_EMULATOR:-}
# The tool, through the emulator in a cross build.
kestrel() { $KESTREL_EMULATOR "$KESTREL_BIN" "$@"; }
SWEEP_CALLS=${SWEEP_CALLS:-openat,read,write,close,newfstatat,fstat,statx,lseek,fcntl,pread64,fsync,fdatasync,syncfs,rename,renameat,renameat2,unlink,unlinkat,mkdir,mkdirat,fchmod,fchmodat,fchown,fchownat,ftruncate,pwrite64,link,linkat,symlink,getdents64,memfd_create,flock}
# A sanitizer build: LeakSanitizer cannot run under a tracer, and the
# runtime's own reads (of /proc/self/maps) and probing writes would take the
# injected faults. Leaks are left to the untraced tests; read and write to
# the sweeps of the plain build.
if ldd "$KESTREL_BIN" 2> /dev/null | grep -q libasan; then
    export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
    SWEEP_CALLS=$(echo ",$SWEEP_CALLS," | sed 's/,read,/,/; s/,write,/,/; s/^,//; s/,$//')
fi
stride=1 jobs=2 modes=both boot=0 injector=strace
while getopts s:j:m:bx: o; do
    case $o in
    x) injector=$OPTARG ;;
    b) boot=1 ;;
    s) stride=$OPTARG ;;
    j) jobs=$OPTARG ;;
    m) modes=$OPTARG ;;
    *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ $# -ge 3 ] && [ -d "$1" ] || { echo "usage: $0 [-s N] [-j N] [-m MODE] TREE WORK -- ARGS..." >&2; exit 2; }
tree=$(cd "$1" && pwd) work=$2
shift 2
[ "$1" = -- ] && shift
mkdir -p "$work"
work=$(cd "$work" && pwd)
# A router's revision store names its objects under a random key of its
# own, made with its first revision and kept from then on. Every run here
# starts from a copy of the same tree, and their trees compare only when
# they share that key: a tree that has no store yet gets one key, made once
# here, as if an earlier change had begun the store.
if [ ! -e "$tree/var/data/kestrel/revisions" ]; then
    cp -a "$tree" "$work/tree"
    tree=$work/tree
    mkdir -p "$tree/var/data/kestrel"
    mkdir -m 700 "$tree/var/data/kestrel/revisions"
    (umask 077 && head -c 16 /dev/urandom > "$tree/var/data/kestrel/revisions/key")
fi
ARGS=("$@")
case $injector in
strace) ;;
seam) SWEEP_CALLS=open,read,write,sync,rename,unlink,mkdir,chmod,chown,lock ;;
*) echo "$0: -x strace or -x seam" >&2; exit 2 ;;
esac

# Content, mode and owner of everything in a tree, one line per entry.
# Left out, as they appear with any run that takes a lock or stages a set
# whether or not it changes anything: the writers' lock files
# (var/lock/kestrel/*.lock, empty; a tmpfs on the router) and the file
# sets' journal directory and the change history's directory themselves
# (not what is in them). Change-history entries
# (var/data/kestrel/history/*), revision headers (var/data/kestrel/
# revisions/*.h: the time), the store's index (file times) and the pending
# marker (its deadline) count by type and mode only, so a tree with a
# revision is not a tree without one.
manifest() {
    (cd "$1" && find . -mindepth 1 -printf '%y %m %u:%g %s %p %l\n' | awk '
        $5 == "./var/lock" && $1 == "d" { next }
        $5 == "./var/lock/kestrel" && $1 == "d" && $2 == "700" { next }
        $5 ~ /^\.\/var\/lock\/kestrel\/[A-Za-z0-9_.%-]+\.lock$/ && $1 == "f" && $4 == 0 { next }
        ($5 == "./var/data/kestrel" || $5 == "./var/data/kestrel/journal" || $5 == "./var/data/kestrel/history") && $1 == "d" { next }
        $5 ~ /^\.\/var\/data\/kestrel\/history\/[^\/]+$/ && $1 == "f" { print $1, $2, $3, "history entry"; next }
        $5 ~ /^\.\/var\/data\/kestrel\/revisions\/([0-9]+\.h|index|pending)$/ && $1 == "f" { print $1, $2, $3, $5; next }
        { $4 = ""; print }' | sort
     find . -type f ! -path './var/lock/kestrel/*' ! -path './var/data/kestrel/history/*' \
         ! -regex '\./var/data/kestrel/revisions/\([0-9]*\.h\|index\|pending\)' -print0 |
         sort -z | xargs -0 -r sha256sum)
}

# The newest revision's manifest against the files: a note when they differ.
manifest_check() {
    local newest
    newest=$(ls "$1/var/data/kestrel/revisions" 2> /dev/null | sed -n 's/^0*\([0-9][0-9]*\)\.h$/\1/p' | sort -n | tail -1)
    [ -n "$newest" ] || return 0
    kestrel --root "$1" diff "$newest" now 2>&1 | grep -qx '(no file differs)' ||
        echo "revision $newest's manifest differs from the files; "
}

# The command (after the tracer, if any) on the tree of a point directory,
# with its own TMPDIR.
run_tool() {
    local dir=$1
    shift
    TMPDIR=$dir/tmp "$@" --root "$dir/r" "${ARGS[@]}" > "$dir/out" 2> "$dir/err"
}

fresh() {
    rm -rf "$1"
    mkdir -p "$1/tmp"
    cp -a "$tree" "$1/r"
}

# Old tree, and the tree after a clean run, traced for every call that
# creates, changes or removes a name.
fresh "$work/old"
fresh "$work/new"
# Every tree is compared as the firmware leaves it at boot: after recover
# (which also marks every module live as its files stand).
[ "$boot" = 1 ] || TMPDIR=$work/old/tmp kestrel --root "$work/old/r" recover > /dev/null
manifest "$work/old/r" > "$work/old.m"
if [ "$injector" = seam ]; then
    if ! run_tool "$work/new" kestrel; then
        echo "the clean run failed: $(cat "$work/new/err")" >&2
        exit 1
    fi
    : > "$work/new/log"  # (no tracer: nothing to check for writes outside)
elif ! run_tool "$work/new" strace -f -qq -y -o "$work/new/log" \
    -e trace=open,openat,creat,mkdir,mkdirat,rename,renameat,renameat2,link,linkat,symlink,symlinkat,unlink,unlinkat \
    "$KESTREL_BIN"; then
    echo "the clean run failed: $(cat "$work/new/err")" >&2
    exit 1
fi
# Every path that a successful writing call names (its directory handle,
# an absolute name, or the file an open returned) lies in the tree, in
# TMPDIR, in /dev or in memory.
outside=$(grep -v ' = -1 ' "$work/new/log" |
    grep -E 'O_WRONLY|O_RDWR|O_CREAT|O_TMPFILE|^[0-9]+ +(creat|mkdir|mkdirat|rename|renameat2?|link|linkat|symlink|symlinkat|unlink|unlinkat)\(' |
    sed 's/AT_FDCWD<[^>]*>/AT_FDCWD/g' | grep -oE '<[^>]*>|"/[^"]*"' | tr -d '<>"' |
    grep -vE "^($work/new/(r|tmp)(/|$)|/dev/|memfd:|pipe:|socket:|unfinished \.\.\.$|\.\.\. [a-z0-9_]+ resumed$)" | sort -u)
if [ -n "$outside" ]; then
    echo "the clean run writes outside the tree and its TMPDIR: $outside" >&2
    exit 1
fi

TMPDIR=$work/new/tmp kestrel --root "$work/new/r" recover > /dev/null
manifest "$work/new/r" > "$work/new.m"
if cmp -s "$work/old.m" "$work/new.m"; then
    echo "the clean run changes nothing: no sweep possible" >&2
    exit 1
fi
if [ -n "$(ls -A "$work/new/tmp")" ]; then
    echo "the clean run leaves files in TMPDIR: $(ls -A "$work/new/tmp")" >&2
    exit 1
fi
# Largest number of calls of each system call any one process makes.
fresh "$work/count"
if [ "$injector" = seam ]; then
    # The seam's own count, said when the process exits.
    KESTREL_FAULT=count run_tool "$work/count" kestrel
    sed -n 's/^kestrel: calls: //p' "$work/count/err" | tail -1 |
        awk '{ for (i = 1; i < NF; i += 2) if ($(i + 1) > 0) print $i, $(i + 1) }' | sort > "$work/counts"
    [ -s "$work/counts" ] || { echo "the command reported no calls: $(head -c 300 "$work/count/err")" >&2; exit 1; }
else
    run_tool "$work/count" strace -f -qq -o "$work/count/log" -e trace="$SWEEP_CALLS" "$KESTREL_BIN"
    awk '{ n = $2; sub(/\(.*/, "", n); if (n ~ /^[a-z0-9_]+$/) c[n " " $1]++ }
         END { for (k in c) { split(k, a, " "); if (c[k] > m[a[1]]) m[a[1]] = c[k] }
               for (s in m) print s, m[s] }' "$work/count/log" | sort > "$work/counts"
fi

# One point: prints its name, then "ok", "unreached" or "FAIL <why>".
point() {
    local mode=$1 call=$2 n=$3 dir inj rc state why= near
    dir=$work/p/$mode-$call-$n
    fresh "$dir"
    # Errors are injected through a seccomp filter where strace has one
    # (only the swept call stops the process: twice as fast); it does not
    # deliver injected signals, so kills go without.
    if [ "$mode" = eio ]; then
        inj=($SECCOMP -e inject="$call:error=EIO:when=$n")
    else
        inj=(-e inject="$call:signal=KILL:when=$n")
    fi
    # Kills run in a pid namespace where there is one: the killed writer's
    # process id is then small, and the recovery after it can give that id
    # to another process.
    local ns=()
    [ "$mode" = kill ] && [ -n "$PIDNS" ] && ns=(unshare -p -f)
    local reached=0
    if [ "$injector" = seam ]; then
        # (A shell between, so that the command is not the namespace's
        # init, which its own SIGKILL would not stop.)
        local fault=$call:$n
        [ "$mode" = kill ] && fault+=:kill
        KESTREL_FAULT=$fault run_tool "$dir" "${ns[@]}" sh -c '"$@"; exit $?' _ \
            $KESTREL_EMULATOR "$KESTREL_BIN"
        rc=$?
        # The seam notes an injected error; a kill shows as the status.
        if [ "$mode" = eio ]; then
            grep -q '^kestrel: injected fault at ' "$dir/err" && reached=1
        else
            [ "$rc" -eq 137 ] && reached=1
        fi
    else
        run_tool "$dir" "${ns[@]}" strace -f -qq -o "$dir/log" -e trace="$call" "${inj[@]}" "$KESTREL_BIN"
        rc=$?
        # An injected error is marked in the log; a kill shows as the death
        # of the process.
        grep -q '(INJECTED)\|+++ killed by SIGKILL +++' "$dir/log" && reached=1
    fi
    if [ "$reached" = 0 ]; then
        echo "$mode $call $n unreached"
        rm -rf "$dir"
        return
    fi
    if [ "$mode" = kill ]; then
        # A copy of the tree as the kill left it recovers in itself and
        # leaves the original alone.
        cp -a "$dir/r" "$dir/copy"
        manifest "$dir/r" > "$dir/left.m"
        TMPDIR=$dir/tmp kestrel --root "$dir/copy" recover > "$dir/copy.out" 2>&1 ||
            why+="recover of a copy exit $?: $(head -c 300 "$dir/copy.out"); "
        manifest "$dir/r" | cmp -s - "$dir/left.m" || why+="recover of a copy changed the original; "
        manifest "$dir/copy" > "$dir/copy.m"
        cmp -s "$dir/copy.m" "$work/new.m" || cmp -s "$dir/copy.m" "$work/old.m" ||
            why+="the recovered copy is neither old nor new; "
        # Then the boot's recovery, with an unrelated process alive under
        # the process id of the killed writer (as after a reboot), where a
        # pid namespace can give it that id.
        writer=$(ls "$dir/r/var/data/kestrel/journal" 2> /dev/null | sed -n 's/^\([0-9]*\)-.*\.\(journal\|pending\)$/\1/p' | head -1)
        if [ -n "$PIDNS" ] && [ -n "$writer" ]; then
            TMPDIR=$dir/tmp unshare -p -f sh -c '
                while :; do sleep 600 & [ "$!" -ge "$1" ] && break; kill "$!"; done
                [ "$!" -eq "$1" ] || { echo "cannot give pid $1 to a process"; exit 99; }
                $KESTREL_EMULATOR "$KESTREL_BIN" --root "$2" recover; s=$?; kill "$!"; exit "$s"' _ "$writer" "$dir/r" \
                > "$dir/recover.out" 2>&1 || why+="recover exit $?: $(head -c 300 "$dir/recover.out"); "
        else
            TMPDIR=$dir/tmp kestrel --root "$dir/r" recover > "$dir/recover.out" 2>&1 ||
                why+="recover exit $?: $(head -c 300 "$dir/recover.out"); "
        fi
    else
        TMPDIR=$dir/tmp kestrel --root "$dir/r" recover > "$dir/recover.out" 2>&1 ||
            why+="recover exit $?: $(head -c 300 "$dir/recover.out"); "
    fi
    why+=$(manifest_check "$dir/r")
    manifest "$dir/r" > "$dir/m"
    if cmp -s "$dir/m" "$work/new.m"; then
        state=new
    elif cmp -s "$dir/m" "$work/old.m"; then
        state=old
    else
        state=mixed
        # The differences from the nearer of the two trees.
        near=old
        [ "$(diff "$work/new.m" "$dir/m" | grep -c '^[<>]')" -lt "$(diff "$work/old.m" "$dir/m" | grep -c '^[<>]')" ] && near=new
        why+="tree neither old nor new; against the $near one: $(diff "$work/$near.m" "$dir/m" | grep '^[<>]' | head -6 | tr '\n' '|'); "
    fi
    [ "$rc" -eq 0 ] && [ "$state" != new ] && why+="exit 0 with the $state tree; "
    [ "$boot" = 1 ] && [ "$state" != new ] && why+="recover did not finish it; "
    [ -n "$(ls -A "$dir/tmp")" ] && why+="left in TMPDIR: $(ls -A "$dir/tmp" | tr '\n' ' '); "
    # (A sanitizer build reports memory and undefined-behaviour errors.)
    grep -q 'Sanitizer\|runtime error:' "$dir/err" "$dir/recover.out" 2> /dev/null && why+="sanitizer report; "
    if [ -n "$why" ]; then
        echo "$mode $call $n FAIL rc=$rc $state: $why stderr: $(head -c 300 "$dir/err" | tr '\n' '|')"
    else
        echo "$mode $call $n ok rc=$rc $state"
        rm -rf "$dir"
    fi
}
SECCOMP=
strace --seccomp-bpf -f -qq -o /dev/null true 2> /dev/null && SECCOMP=--seccomp-bpf
PIDNS=
unshare -p -f true 2> /dev/null && PIDNS=1
export -f point manifest manifest_check run_tool fresh kestrel
export work tree KESTREL_BIN SECCOMP PIDNS boot injector

[ "$modes" = both ] && modes="eio kill"
for mode in $modes; do
    while read -r call count; do
        step=1
        [ "$count" -gt 40 ] && step=$stride
        for ((n = 1; n <= count; n += step)); do echo "$mode $call $n"; done
        [ $(((count - 1) % step)) -ne 0 ] && echo "$mode $call $count"
    done < "$work/counts"
done > "$work/points"

start=$SECONDS
ARGS_Q=$(printf '%q ' "${ARGS[@]}")
export ARGS_Q
# (The shells' notes on killed processes go to a file of their own.)
xargs -P "$jobs" -L 1 bash -c 'eval "ARGS=($ARGS_Q)"; point "$@"' _ < "$work/points" \
    > "$work/results" 2> "$work/shell.err"

echo "points: $(wc -l < "$work/points") ($(grep -vc ' unreached' "$work/results") reached), stride $stride over calls made more than 40 times, $((SECONDS - start)) s"
echo "calls: $(tr '\n' ' ' < "$work/counts")"
echo "passed: $(awk '$4 == "ok" { c[$1 " " $6 " " $5]++ } END { for (k in c) print k ": " c[k] }' "$work/results" | sort | paste -sd, -)"
status=0
if grep ' FAIL ' "$work/results"; then status=1; fi
# A sweep that never lands on both sides of the change proves nothing.
states="old new"
[ "$boot" = 1 ] && states=new
for mode in $modes; do
    for state in $states; do
        if ! grep -q "^$mode .* ok rc=[0-9]* $state\$" "$work/results"; then
            echo "no $mode point ended with the $state tree"
            status=1
        fi
    done
done
exit $status
