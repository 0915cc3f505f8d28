#!/bin/sh
# The kestrel.router collection against a fleet of routers: an sshd of its
# own on loopback addresses, copies of the sample tree as the routers (one
# of them broken), real playbooks with forks.
#
#   sh ansible/tests/run.sh KESTREL EXAMPLES            the tests (20 routers)
#   sh ansible/tests/run.sh KESTREL EXAMPLES --measure  one config task over
#                                                       100 routers at forks 20
#   sh ansible/tests/run.sh KESTREL EXAMPLES --readme README.md
#                                     the playbooks of the README's fleet section
# Exit status 77 (skipped) where ansible-playbook or sshd is missing.
set -eu
# Ansible refuses a standard input that is non-blocking (a caller's, shared
# with other processes, may be) or closed; nothing here reads it.
exec </dev/null

kestrel_bin=$(realpath "$1")
examples=$(realpath "$2")
mode=${3:-test}
here=$(cd "$(dirname "$0")" && pwd)
collection=$(cd "$here/.." && pwd)

sshd=$(command -v sshd || true)
[ -n "$sshd" ] || [ ! -x /usr/sbin/sshd ] || sshd=/usr/sbin/sshd
if ! command -v ansible-playbook >/dev/null || [ -z "$sshd" ] || ! command -v ssh >/dev/null; then
    echo "SKIPPED: needs ansible-playbook, ssh and sshd (sh scripts/deps.sh native installs them)"
    exit 77
fi

work=$(mktemp -d /tmp/kestrel-fleet.XXXXXX)
sshd_pid=
cleanup() {
    [ -z "$sshd_pid" ] || kill "$sshd_pid" 2>/dev/null || true
    # Watchdogs the tests left (none when they pass) go with the routers.
    for p in "$work"/routers/*/var/run/kestrel-confirm.pid; do
        [ -f "$p" ] && kill "$(cut -d' ' -f1 "$p")" 2>/dev/null || true
    done
    [ -n "${KESTREL_FLEET_KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT INT TERM

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

if [ "$mode" = --measure ]; then routers=100; else routers=20; fi
broken=r07
user=$(id -un)

# ---- the routers ------------------------------------------------------------
# Router rNN is a copy of the sample tree; all are reached at 127.0.0.1 (sshd
# listens on at most 16 addresses), each over an SSH session of its own (its
# own control path), as separate routers would be. kestrel runs through
# a wrapper that logs each run (its root), to count the runs per host.
mkdir -p "$work/routers" "$work/bin" "$work/cp" "$work/tmp" "$work/backups"
cat >"$work/bin/kestrel" <<EOF
#!/bin/sh
echo "\$*" >>"$work/kestrel.log"
exec "$kestrel_bin" "\$@"
EOF
chmod 755 "$work/bin/kestrel"
names=""
i=1
while [ $i -le $routers ]; do
    n=$(printf 'r%02d' $i)
    cp -a "$examples/router" "$work/routers/$n"
    names="$names $n"
    i=$((i + 1))
done
# The broken router: a stored value that breaks a rule (a DHCP pool outside
# its subnet) and a module file that cannot be read (a directory in its place).
b="$work/routers/$broken"
sed -i 's/^ETH_DHCP_POOL_LO=.*/ETH_DHCP_POOL_LO=10.9.9.100/' "$b/etc/settings.eth"
rm "$b/etc/settings.ntp"
mkdir "$b/etc/settings.ntp"

# ---- sshd ---------------------------------------------------------------------
ssh-keygen -q -t ed25519 -N '' -f "$work/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$work/client_key"
cp "$work/client_key.pub" "$work/authorized_keys"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
{
    echo "Port $port"
    echo "ListenAddress 127.0.0.1"
    cat <<EOF
HostKey $work/host_key
AuthorizedKeysFile $work/authorized_keys
PidFile $work/sshd.pid
UsePAM no
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
StrictModes no
MaxStartups 200
MaxSessions 200
LogLevel ERROR
EOF
} >"$work/sshd_config"
mkdir -p /run/sshd 2>/dev/null || true
"$sshd" -D -e -f "$work/sshd_config" 2>"$work/sshd.log" &
sshd_pid=$!
# Ready when it accepts a login.
tries=0
until ssh -q -o BatchMode=yes -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null \
    -i "$work/client_key" -p "$port" "$user@127.0.0.1" true 2>/dev/null; do
    tries=$((tries + 1))
    kill -0 "$sshd_pid" 2>/dev/null || fail "sshd did not start: $(cat "$work/sshd.log")"
    [ $tries -lt 200 ] || fail "sshd does not accept logins: $(cat "$work/sshd.log")"
    python3 -c 'import select; select.select([], [], [], 0.05)'
done

# ---- Ansible ----------------------------------------------------------------------
mkdir -p "$work/collections/ansible_collections/kestrel"
ln -s "$collection" "$work/collections/ansible_collections/kestrel/router"
cat >"$work/ansible.cfg" <<EOF
[defaults]
forks = 20
host_key_checking = False
collections_path = $work/collections
local_tmp = $work/tmp
retry_files_enabled = False
interpreter_python = /nonexistent/python3

[ssh_connection]
control_path_dir = $work/cp
ssh_args = -o ControlMaster=auto -o ControlPersist=60s -o UserKnownHostsFile=/dev/null -o StrictHostKeyChecking=no -o BatchMode=yes -o LogLevel=ERROR
EOF
export ANSIBLE_CONFIG="$work/ansible.cfg" ANSIBLE_NOCOLOR=1 ANSIBLE_FORCE_COLOR=0
export ANSIBLE_VAULT_PASSWORD_FILE="$work/vault_pass"
echo "fleet-vault-pass" >"$work/vault_pass"

psk='Vault-PSK-2027!'
backup_password='Backup-Pass-77'
echo "$backup_password" >"$work/backup_pass"
mkdir -p "$work/group_vars/routers"
{
    echo "ntp_server: ntp.fleet.example"
    echo "backup_dir: $work/backups"
    ansible-vault encrypt_string --name vault_ipsec_psk "$psk"
    echo
    ansible-vault encrypt_string --name vault_backup_password "$backup_password"
    echo
} >"$work/group_vars/routers/vars.yml" 2>/dev/null
{
    echo "[routers]"
    i=1
    for n in $names; do
        echo "$n ansible_host=127.0.0.1 ansible_control_path=$work/cp/$n kestrel_root=$work/routers/$n"
        i=$((i + 1))
    done
    cat <<EOF
[routers:vars]
ansible_port=$port
ansible_user=$user
ansible_ssh_private_key_file=$work/client_key
ansible_python_interpreter=/nonexistent/python3
kestrel_path=$work/bin/kestrel
EOF
} >"$work/inventory"
cp "$here"/playbooks/*.yml "$work/"

# play NAME PLAYBOOK [ARGS]: runs it with -v; output in $work/NAME.out,
# exit status in $work/NAME.rc. Every output is searched for secrets at
# the end.
play() {
    name=$1 book=$2
    shift 2
    rc=0
    (cd "$work" && ansible-playbook -v -i inventory "$book" "$@") >"$work/$name.out" 2>&1 || rc=$?
    echo $rc >"$work/$name.rc"
}
# recap NAME HOST: the host's line of the play recap.
recap() {
    grep -E "^$2 +: ok=" "$work/$1.out" | tail -1 | tr -s ' '
}
expect_recap() {
    line=$(recap "$1" "$2")
    case "$line" in
    *"$3"*) ;;
    *) fail "$1: $2: expected '$3' in '$line'; see below
$(tail -40 "$work/$1.out")" ;;
    esac
}
good_hosts() {
    for n in $names; do [ "$n" = $broken ] || echo "$n"; done
}
# Every file of every router but the lock files (empty, under var/lock:
# a dry run takes the locks too).
tree_sum() {
    (cd "$work/routers" && find . -path '*/var/lock' -prune -o -type f -print0 | sort -z |
        xargs -0 sha256sum | sha256sum)
}
value_of() { # ROUTER MODULE KEY
    "$kestrel_bin" --root "$work/routers/$1" get --secrets "$2" "$3"
}

if [ "$mode" = --readme ]; then
    # The YAML blocks of the fleet section, in order: the inventory (its
    # addresses are the reader's; the test's inventory stands in), then the
    # playbooks.
    python3 - "$4" "$work" <<'EOF'
import re, sys
text = open(sys.argv[1]).read()
section = text[text.index("## A fleet of routers with Ansible"):]
end = section.find("\n## ", 1)
section = section if end < 0 else section[:end]
blocks = re.findall(r"```yaml\n(.*?)```", section, re.S)
names = ["inventory.yml", "ntp-psk.yml", "lan-move.yml", "backups.yml"]
assert len(blocks) == len(names), "expected %d YAML blocks, found %d" % (len(names), len(blocks))
for name, block in zip(names, blocks):
    open(sys.argv[2] + "/readme-" + name, "w").write(block)
EOF
    (cd "$work" && ansible-inventory -i readme-inventory.yml --list) | grep -q '"plant14"' ||
        fail "readme: the inventory does not parse"
    before=$(tree_sum)
    play r_check readme-ntp-psk.yml --check --diff
    [ "$(tree_sum)" = "$before" ] || fail "readme: the check run wrote"
    play r_ntp readme-ntp-psk.yml --diff
    play r_again readme-ntp-psk.yml
    for n in $(good_hosts); do
        expect_recap r_check "$n" "ok=1 changed=1 unreachable=0 failed=0"
        expect_recap r_ntp "$n" "ok=1 changed=1 unreachable=0 failed=0"
        expect_recap r_again "$n" "ok=1 changed=0 unreachable=0 failed=0"
        [ "$(value_of "$n" ipsec IPSEC_PSK)" = "$psk" ] || fail "readme: $n PSK not set"
    done
    expect_recap r_ntp $broken "failed=1"
    # The new LAN is 127.0.0.0/24 here, so that the new address (where the
    # controller confirms) is the test's sshd.
    play r_lan readme-lan-move.yml -e new_lan=127.0.0
    for n in $names; do
        expect_recap r_lan "$n" "ok=1 changed=1 unreachable=0 failed=0"
        [ "$(value_of "$n" eth ETH_IPADDR)" = 127.0.0.1 ] || fail "readme: $n LAN not moved"
        [ ! -e "$work/routers/$n/var/run/kestrel-confirm.pid" ] || fail "readme: $n not confirmed"
    done
    [ "$(grep -c '"confirmed": "confirmed: revision' "$work/r_lan.out")" = $routers ] ||
        fail "readme: not all confirmed"
    play r_backup readme-backups.yml
    play r_backup2 readme-backups.yml
    for n in $(good_hosts); do
        expect_recap r_backup "$n" "ok=2 changed=1 unreachable=0 failed=0"
        expect_recap r_backup2 "$n" "ok=2 changed=0 unreachable=0 failed=0"
        [ "$(stat -c %a "$work/backups/$n.enc")" = 600 ] || fail "readme: $n backup not 0600"
    done
    expect_recap r_backup $broken "failed=1"
    # kestrel reads the backup the controller encrypted: no setting would
    # change (the sample's two-factor file would get the restore's mode).
    out=$("$kestrel_bin" --root "$work/routers/r01" restore "$work/backups/r01.enc" --dry-run \
        --password-file "$work/backup_pass") || fail "readme: kestrel does not read the encrypted backup"
    case "$out" in *settings*) fail "readme: the encrypted backup differs: $out" ;; esac
    for s in "$psk" "$backup_password" 'Hq-Plant14-PSK!'; do
        if grep -lF -- "$s" "$work"/*.out; then fail "a secret is in the playbook output"; fi
    done
    echo "fleet: the README's playbooks work as written over $routers routers"
    exit 0
fi

if [ "$mode" = --measure ]; then
    : >"$work/kestrel.log"
    start=$(date +%s.%N)
    play measure config.yml
    end=$(date +%s.%N)
    [ "$(cat "$work/measure.rc")" != 0 ] || fail "measure: the broken router should fail"
    changed=$(grep -cE '^r[0-9]+ +: ok=1 +changed=1 ' "$work/measure.out" || true)
    runs=$(wc -l <"$work/kestrel.log")
    most=$(sed -n 's/.*--root \([^ ]*\).*/\1/p' "$work/kestrel.log" | sort | uniq -c | sort -rn | head -1 | awk '{print $1}')
    # The SSH commands: the connection logs each at -vvv (the same task
    # again, changing nothing now).
    (cd "$work" && ansible-playbook -vvv -i inventory config.yml) >"$work/count.out" 2>&1 || true
    ssh_cmds=$(grep -c 'SSH: EXEC ssh' "$work/count.out" || true)
    python3 -c "print('config task over %d routers at forks 20: %.1f s wall for the playbook, %d changed; %d kestrel runs (%.2f per host, at most %s); %d SSH commands (%.2f per host)' % ($routers, $end - $start, $changed, $runs, $runs / $routers, '$most', $ssh_cmds, $ssh_cmds / $routers))"
    exit 0
fi

# ---- every module documented (DOCUMENTATION, EXAMPLES and RETURN parse) ----------------
(cd "$work" && ansible-doc --json kestrel.router.facts kestrel.router.config kestrel.router.backup \
    kestrel.router.restore kestrel.router.check kestrel.router.rollback) >"$work/doc.json" 2>&1 ||
    fail "ansible-doc: $(cat "$work/doc.json")"
python3 - "$work/doc.json" <<'EOF' || fail "ansible-doc: a module lacks its documentation"
import json, sys
docs = json.load(open(sys.argv[1]))
assert len(docs) == 6
for name, d in docs.items():
    assert d["doc"]["description"] and d["examples"] and d["return"], name
EOF

# ---- facts ------------------------------------------------------------------------
play facts facts.yml
for n in $(good_hosts); do expect_recap facts "$n" "ok=2 changed=0 unreachable=0 failed=0"; done
expect_recap facts $broken "failed=1"
grep -q "settings.ntp" "$work/facts.out" || fail "facts: the broken router's reason is missing"
grep -q 'ntp=pool.ntp.org psk=\*\*\*\*\*\*\*\* profile=default revision= pending=' "$work/facts.out" ||
    fail "facts: values, masking, profile, revision or pending not as stored"

# ---- config in check mode: nothing written anywhere, a diff per host ---------------
before=$(tree_sum)
play check config.yml --check --diff
[ "$(tree_sum)" = "$before" ] || fail "check mode wrote to a router"
for n in $(good_hosts); do expect_recap check "$n" "ok=1 changed=1 unreachable=0 failed=0"; done
expect_recap check $broken "failed=1"
[ "$(grep -c '^+NTP_PRIMARY_SERVER=ntp.fleet.example' "$work/check.out")" = $((routers - 1)) ] ||
    fail "check mode: expected one diff per good host"
grep -q '^-NTP_PRIMARY_SERVER=pool.ntp.org' "$work/check.out" || fail "check mode: no before in the diff"

# ---- config for real ------------------------------------------------------------------
broken_before=$(cd "$b" && find . -path ./var/lock -prune -o -type f -print0 | sort -z | xargs -0 sha256sum)
play config config.yml --diff
for n in $(good_hosts); do
    expect_recap config "$n" "ok=1 changed=1 unreachable=0 failed=0"
    [ "$(value_of "$n" ntp NTP_PRIMARY_SERVER)" = ntp.fleet.example ] || fail "config: $n ntp not set"
    [ "$(value_of "$n" ipsec IPSEC_PSK)" = "$psk" ] || fail "config: $n PSK not set from the vault"
done
expect_recap config $broken "ok=0 changed=0 unreachable=0 failed=1"
grep -E "$broken.*settings.ntp" "$work/config.out" >/dev/null || fail "config: the broken router's reason is missing"
[ "$(cd "$b" && find . -path ./var/lock -prune -o -type f -print0 | sort -z | xargs -0 sha256sum)" = "$broken_before" ] ||
    fail "config: the broken router was changed"
# One change, one history entry, both modules.
"$kestrel_bin" --root "$work/routers/r01" history | grep -q "files: /etc/settings.ipsec, /etc/settings.ntp" ||
    fail "config: not one history entry for both files"

# ---- the same again: nothing changes ---------------------------------------------------
play again config.yml
for n in $(good_hosts); do expect_recap again "$n" "ok=1 changed=0 unreachable=0 failed=0"; done

# ---- a refused value fails that router only, nothing written there ------------------------
r01_before=$(cd "$work/routers/r01" && find . -path ./var/lock -prune -o -type f -print0 | sort -z | xargs -0 sha256sum)
play refused refused.yml --limit r01,r02
expect_recap refused r01 "ok=0 changed=0 unreachable=0 failed=1"
expect_recap refused r02 "ok=1 changed=1 unreachable=0 failed=0"
grep -qF 'refused, nothing written: eth: ETH_MTU=99999: MTU: 68 to 65535' "$work/refused.out" ||
    fail "refused: key, value and rule not named"
[ "$(cd "$work/routers/r01" && find . -path ./var/lock -prune -o -type f -print0 | sort -z | xargs -0 sha256sum)" = "$r01_before" ] ||
    fail "refused: r01 was written"
[ "$(value_of r02 ntp NTP_PRIMARY_SERVER)" = second.fleet.example ] || fail "refused: r02 not changed"

# ---- confirm reached: kept ------------------------------------------------------------
play kept confirm.yml --limit r01 -e mtu=1400 -e confirm_seconds=300
expect_recap kept r01 "ok=1 changed=1 unreachable=0 failed=0"
grep -q "confirmed: revision" "$work/kept.out" || fail "kept: not confirmed"
[ ! -e "$work/routers/r01/var/run/kestrel-confirm.pid" ] || fail "kept: the watchdog still runs"
[ "$(value_of r01 eth ETH_MTU)" = 1400 ] || fail "kept: the MTU did not stay"

# ---- rollback: back to the revision before the newest ------------------------------------
before=$(tree_sum)
play rollback_check rollback.yml --check --diff --limit r01
[ "$(tree_sum)" = "$before" ] || fail "rollback in check mode wrote"
expect_recap rollback_check r01 "ok=1 changed=1 unreachable=0 failed=0"
grep -q "ETH_MTU" "$work/rollback_check.out" || fail "rollback check: no preview"
play rollback rollback.yml --limit r01
expect_recap rollback r01 "ok=1 changed=1 unreachable=0 failed=0"
[ "$(value_of r01 eth ETH_MTU)" = 1500 ] || fail "rollback: the MTU is not back"
[ "$(value_of r01 ntp NTP_PRIMARY_SERVER)" = ntp.fleet.example ] || fail "rollback: undid more than the newest"

# ---- confirm unreachable: the router rolls back by itself ------------------------------
play lost confirm.yml --limit r02 -e mtu=1400 -e confirm_seconds=2 -e confirm_host=127.2.0.1
expect_recap lost r02 "unreachable=0 failed=1"
grep -q "fatal: \[r02\]: FAILED! => {\"changed\": true" "$work/lost.out" || fail "lost: the change is not reported as made"
grep -q "cannot reach the router at 127.2.0.1" "$work/lost.out" || fail "lost: reason missing"
# The watchdog holds a lock on its pid file while it lives: wait for it.
python3 - "$work/routers/r02/var/run/kestrel-confirm.pid" <<'EOF'
import fcntl, os, sys
try:
    fd = os.open(sys.argv[1], os.O_RDWR)
except FileNotFoundError:
    sys.exit(0)
fcntl.lockf(fd, fcntl.LOCK_EX)
EOF
[ "$(value_of r02 eth ETH_MTU)" = 1500 ] || fail "lost: the router did not roll back"
"$kestrel_bin" --root "$work/routers/r02" history --json | python3 -c '
import json, sys
e = json.load(sys.stdin)
sys.exit(0 if e[0]["kind"] == "rollback" else 1)' || fail "lost: no rollback recorded"

# ---- backup and restore round trip ----------------------------------------------------
play backup backup.yml
for n in $(good_hosts); do
    [ "$(stat -c %a "$work/backups/$n.txt")" = 600 ] || fail "backup: $n not 0600"
done
expect_recap backup $broken "failed=1"
expect_recap backup r03 "ok=2 changed=2"
play backup2 backup.yml
expect_recap backup2 r03 "ok=2 changed=0"
expect_recap backup2 r01 "ok=1 changed=0"
"$kestrel_bin" --root "$work/routers/r03" set ntp NTP_PRIMARY_SERVER=drift.example
before=$(tree_sum)
play restore_check restore.yml --check --diff --limit r03
[ "$(tree_sum)" = "$before" ] || fail "restore in check mode wrote"
grep -q '^-NTP_PRIMARY_SERVER=drift.example' "$work/restore_check.out" || fail "restore check: no diff"
expect_recap restore_check r03 "ok=2 changed=2 unreachable=0 failed=0"
play restore restore.yml --limit r03,r04
expect_recap restore r03 "ok=2 changed=1 unreachable=0 failed=0"
# The sample tree's two-factor file is 0644; a restore makes it 0600.
expect_recap restore r04 "ok=1 changed=1 unreachable=0 failed=0"
[ "$(value_of r03 ntp NTP_PRIMARY_SERVER)" = ntp.fleet.example ] || fail "restore: value not back"
# The encrypted backup checked against the restored router: nothing to change.
grep -A3 "Restore the encrypted backup" "$work/restore.out" | grep -q "^ok: \[r03\]" ||
    fail "restore: the encrypted backup does not match"
play restore2 restore.yml --limit r03,r04
expect_recap restore2 r03 "ok=2 changed=0 unreachable=0 failed=0"
expect_recap restore2 r04 "ok=1 changed=0 unreachable=0 failed=0"

# ---- check over the routers and over the fleet's backups -----------------------------------
sed 's/^ETH_MTU=.*/ETH_MTU=99999/' "$work/backups/r05.txt" >"$work/backups/bad.txt"
play check_all check.yml
for n in $(good_hosts | grep -v "^r01$"); do expect_recap check_all "$n" "failed=0"; done
expect_recap check_all $broken "failed=1"
grep -q "bad.txt: eth ETH_MTU=99999" "$work/check_all.out" || fail "check: the bad backup is not named"
expect_recap check_all r01 "ok=1 changed=0 unreachable=0 failed=1"

# The broken router with its module file readable again: its stored value
# that breaks a rule is listed.
rmdir "$b/etc/settings.ntp"
cp "$examples/router/etc/settings.ntp" "$b/etc/settings.ntp"
play check_r07 check.yml --limit $broken
expect_recap check_r07 $broken "ok=0 changed=0 unreachable=0 failed=1"
grep -q "values that break a rule: eth ETH_DHCP_POOL_LO=10.9.9.100: DHCP pool" "$work/check_r07.out" ||
    fail "check: the broken router's value is not listed"

# ---- at most two kestrel runs per host per task ---------------------------------------------
# (A directory of backups is checked with one run per backup.)
grep -q '"checked": 20, "kestrel_runs": 20,' "$work/check_all.out" ||
    fail "check: not one run per backup"
for f in "$work"/*.out; do
    [ "$f" = "$work/check_all.out" ] && continue
    ! grep -Eq '"kestrel_runs": ([3-9]|[0-9]{2})' "$f" || fail "$f: a task ran kestrel more than twice"
done

# ---- no secret in any output ----------------------------------------------------------
for s in "$psk" "$backup_password" 'Hq-Plant14-PSK!'; do
    if grep -lF -- "$s" "$work"/*.out; then fail "a secret is in the playbook output"; fi
done
echo "fleet: all playbooks behaved over $routers routers"
