#!/usr/bin/env bash
# notifier_e2e_test.sh BIN RECORDER: quorvex-notifier from BIN against the engine
# stand-in, on a private session bus whose notification server is RECORDER. A file the
# engine cannot read gives exactly one notification; a restore gives one when it ends.
# Runs in a network and process namespace of its own: the engine binds 127.0.0.1:9003,
# and everything started here ends with the namespace.
set -euo pipefail
bin=$1
recorder=$2
if [ "${NOTIFIER_E2E_IN_NAMESPACE:-}" != 1 ]; then
  exec unshare --net --pid --fork --mount-proc env NOTIFIER_E2E_IN_NAMESPACE=1 bash "$0" "$@"
fi
ip link set lo up

work=$(mktemp -d /tmp/notifier-e2e.XXXXXX)
trap 'rm -rf "$work"' EXIT
export HOME=$work QUORVEX_HOME=$work/data XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY
fail() { echo "FAIL: $*" >&2; for f in "$work"/*.out; do echo "== $f" >&2; cat "$f" >&2; done; exit 1; }
# Waits for a condition (a command), at most a minute; the condition is what is tested.
wait_for() {
  local what=$1
  shift
  for _ in $(seq 600); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  fail "waited a minute for: $what"
}

# A user who never set the product up has nothing to watch: the notifier ends quietly.
"$bin/quorvex-notifier" --no-tray >"$work/not-set-up.out" 2>&1 || fail "the notifier failed for a user not set up"
grep -q "not set up for this user" "$work/not-set-up.out" || fail "no word why: $(cat "$work/not-set-up.out")"

"$bin/reg" add 'HKCU\Software\Backup\RoduvuVez\Filepath' /f >/dev/null

# What the engine is to protect: one readable file and one it cannot read, since it
# runs without the power to override file permissions.
docs=$work/docs
mkdir -p "$docs"
printf 'kept text\n' >"$docs/a.txt"
printf 'secret\n' >"$docs/secret.txt"
chmod 000 "$docs/secret.txt"
setpriv --bounding-set -dac_override,-dac_read_search "$bin/CDP/FilePathSrv.exe" -d ||
  fail "the engine did not start"
"$bin/enginecmd" "<rule name=\"Group1\" meta.data=\"$docs\"/>" >/dev/null
stored=$QUORVEX_HOME/engine/pool-local$docs/a.txt
wait_for "a.txt protected" test -f "$stored"

address=$(dbus-daemon --session --fork --print-address) || fail "no session bus"
export DBUS_SESSION_BUS_ADDRESS=$address
notes=$work/notifications
"$recorder" "$notes" >"$work/recorder.out" 2>&1 &
wait_for "the notification server" grep -qx ready "$work/recorder.out"

"$bin/quorvex-notifier" --no-tray --trace --interval 1 >"$work/notifier.out" 2>&1 &

readings() { grep -c '^reading ' "$work/notifier.out" || true; }
# Lets the notifier make `count` more readings after now.
more_readings() {
  local target=$(($(readings) + $1))
  wait_for "$1 more readings" eval '[ "$(readings)" -ge '"$target"' ]'
}
lines() { if [ -f "$notes" ]; then wc -l <"$notes"; else echo 0; fi; }

wait_for "the failure notification" grep -q "secret.txt" "$notes"
more_readings 3
[ "$(lines)" -eq 1 ] || fail "expected one notification, got $(lines)"
expected=$(printf 'Quorvex Backup\tA file could not be protected\t%s: ' "$docs/secret.txt")
grep -q "^$expected.*cannot read" "$notes" || fail "unexpected notification: $(cat "$notes")"
tail -n 1 "$work/notifier.out" | grep -q '^reading [0-9]*: failing: 1 item could not be protected$' ||
  fail "the tray state is not failing"

# A restore made while the notifier watches is told once it has ended.
"$bin/enginecmd" "<replicate src=\"$stored\" dst=\"$work/restored.txt\" priority=\"9\"/>" >/dev/null
cmp "$docs/a.txt" "$work/restored.txt" || fail "the restored file differs"
wait_for "the restore notification" eval '[ "$(lines)" -ge 2 ]'
more_readings 3
[ "$(lines)" -eq 2 ] || fail "expected two notifications, got $(lines)"
sed -n 2p "$notes" | grep -qx "$(printf 'Quorvex Backup\tRestore finished\t1 file restored to %s' "$work")" ||
  fail "unexpected restore notification: $(sed -n 2p "$notes")"
echo "notifier: one notification for the failure, one for the restore"
