#!/usr/bin/env bash
# Opens the Backup product on a virtual display, waits until its dashboard shows live
# data from the engine, saves a picture of the window, prints the picture's path and
# closes that host and display again. Usage: headless_snapshot.sh BIN_FOLDER
set -euo pipefail
bin=$1
home=${QUORVEX_HOME:?}
logs="$home/logs"
shots="$home/screenshots"
mkdir -p "$logs" "$shots"
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvex-run.XXXXXX")
xvfb_pid=""
host_pid=""

stop_host_and_display() {
  if [ -n "$host_pid" ] && kill -0 "$host_pid" 2>/dev/null; then kill "$host_pid" 2>/dev/null || true; fi
  if [ -n "$host_pid" ]; then wait "$host_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ] && kill -0 "$xvfb_pid" 2>/dev/null; then kill "$xvfb_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then wait "$xvfb_pid" 2>/dev/null || true; fi
  host_pid=""
  xvfb_pid=""
}

cleanup() {
  stop_host_and_display
  rm -rf "$work"
}
trap cleanup EXIT

# Ask the running host, through a second launch, for something; wait for its answer file.
ask() {  # ask OUTFILE ARGS...
  local out=$1; shift
  rm -f "$out"
  # An empty product name: the host hands the request over without re-opening a page.
  "$bin/product" '' "$@" >>"$logs/product.log" 2>&1 || true
  for _ in $(seq 1 40); do
    [ -e "$out" ] || [ -e "$out.error" ] && return 0
    sleep 0.05
  done
  return 1
}

# One try at showing the dashboard: a virtual display, the host on it, its window, live
# data. On failure it says why on standard error; stop_host_and_display ends what it
# started.
show_dashboard() {
  # A display number of its own: Xvfb picks a free one and writes it to descriptor 3. No
  # reset when the last client leaves: a client connecting just then would be turned away.
  rm -f "$work/display"
  Xvfb -displayfd 3 -noreset -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >>"$logs/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 100); do
    [ -s "$work/display" ] && break
    sleep 0.05
  done
  [ -s "$work/display" ] || { echo "the virtual display did not start (see $logs/xvfb.log)" >&2; return 1; }
  export DISPLAY=":$(tr -d '[:space:]' <"$work/display")"
  export NO_AT_BRIDGE=1

  started=$(date +%s.%N)
  "$bin/product" /p Backup >>"$logs/product.log" 2>&1 &
  host_pid=$!

  # Until its window shows, a second launch would find no host and become one itself.
  local shown=""
  for _ in $(seq 1 240); do
    if ! kill -0 "$host_pid" 2>/dev/null; then
      echo "the host program ended before its window showed (see $logs/product.log)" >&2
      return 1
    fi
    if xdotool search --onlyvisible --name '^Backup$' >/dev/null 2>&1; then
      shown=yes
      break
    fi
    sleep 0.5
  done
  [ -n "$shown" ] || { echo "the host's window did not appear within two minutes (see $logs/product.log)" >&2; return 1; }

  # Live data: the dashboard received the engine's status.
  for _ in $(seq 1 240); do
    if ! kill -0 "$host_pid" 2>/dev/null; then
      echo "the host program ended early (see $logs/product.log)" >&2
      return 1
    fi
    if ask "$work/page.txt" --page-text "$work/page.txt" && grep -q '^live: 1' "$work/page.txt" 2>/dev/null; then
      return 0
    fi
    sleep 0.25
  done
  echo "the dashboard did not show live data within a minute; its text:" >&2
  cat "$work/page.txt" >&2 2>/dev/null || true
  return 1
}

# A display or page process that fails while starting (it happens, rarely, on a loaded
# machine) is given one more try from scratch.
if ! show_dashboard; then
  echo "trying once more on a new display" >&2
  stop_host_and_display
  show_dashboard || exit 1
fi
filled=$(date +%s.%N)

shot="$shots/dashboard-$(date +%Y%m%d-%H%M%S).png"
ask "$shot" --screenshot "$shot" || true
if [ ! -s "$shot" ]; then
  echo "the picture could not be saved: $(cat "$shot.error" 2>/dev/null)" >&2
  rm -f "$shot.error"
  exit 1
fi

# Close that host the normal way (products are unloaded), then the display.
"$bin/product" '' --close >>"$logs/product.log" 2>&1 || true
for _ in $(seq 1 100); do
  kill -0 "$host_pid" 2>/dev/null || break
  sleep 0.1
done
stop_host_and_display

shown=$(sed -n 's/^live-after-ms: //p' "$work/page.txt")
awk -v a="$started" -v b="$filled" -v s="$shown" \
  'BEGIN { printf "dashboard with live data %.0f ms after the plug-in loaded (seen here after %.1f s)\n", s, b - a }'
echo "screenshot: $shot"
cat <<HINT
The engine and the configuration service keep running. The same functions from the
command line (run in $bin):
  ./autocall Communicator.Agent Status.GetStatusInformation
  ./autocall Communicator.Agent AddToBackupList /home/you/Documents
  ./autocall Communicator.Agent GetLocalDirectoryListingString /home/you/Documents
  ./autocall Communicator.Agent RestoreLocalFileVersion /home/you/Documents/a.txt /tmp/a.txt -1
With a display, ./scripts/run.sh opens the window itself.
HINT
