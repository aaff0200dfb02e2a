#!/usr/bin/env bash
# Sets up a fresh machine, builds the product and runs it: registers the agent,
# starts the backup engine and the configuration service, and opens the Backup
# product in the host program. Without a display the window opens on a virtual one:
# the script saves a picture of the dashboard once it shows live data, prints where,
# closes that host again and leaves the engine and the service running.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
bin=${BUILD_DIR:-$root/build}/bin
export QUORVEX_HOME=${QUORVEX_HOME:-$HOME/.local/share/quorvex}
# The data root holds the engine's access token, credentials and logs: from here on
# everything made is the user's only, and what an earlier run left open is closed.
umask 077
mkdir -p "$QUORVEX_HOME"
logs="$QUORVEX_HOME/logs"
mkdir -p "$logs"
chmod 700 "$QUORVEX_HOME" "$logs"
find "$logs" -maxdepth 1 -type f -exec chmod 600 {} +

if [ -f "$bin/libcommunicator.so" ]; then
  "$bin/regsvr" "$bin/libcommunicator.so"
fi

# The agent's keys are the installation's to create; the agent only fills them.
"$bin/reg" add 'HKCU\Software\Backup\RoduvuVez\User' /f >/dev/null
"$bin/reg" add 'HKCU\Software\Backup\RoduvuVez\Filepath' /f >/dev/null

engine="$bin/CDP/FilePathSrv.exe"
if [ -x "$engine" ]; then
  if ! pgrep -x FilePathSrv.exe >/dev/null; then
    "$engine" -d >>"$logs/engine.log" 2>&1
  fi
  # Hand the running engine's token to the agent, so that its first command need not
  # restart the engine to learn it.
  url_file="$QUORVEX_HOME/ProgramData/Quorvex/Engine/launch_cdp_gui.url"
  token=$(sed -n 2p "$url_file" 2>/dev/null | grep -o 'FILEPATH=[^;]*' | cut -d= -f2 || true)
  if [ -n "$token" ]; then
    "$bin/reg" add 'HKCU\Software\Backup\RoduvuVez\Filepath' /v TokenNumber /t REG_SZ \
      /d "$token" /f >/dev/null
  fi
  echo "backup engine running on 127.0.0.1:9003 (state in $QUORVEX_HOME/engine)"
fi

# The configuration service of this installation; exit status 3 means one already
# answers on its socket and is left alone.
if [ -x "$bin/configservice" ]; then
  status=0
  "$bin/configservice" -d >>"$logs/configservice.log" 2>&1 || status=$?
  if [ "$status" -ne 0 ] && [ "$status" -ne 3 ]; then
    exit "$status"
  fi
fi

if [ ! -x "$bin/product" ]; then
  echo "the host program is not built yet; talk to the engine with $bin/enginecmd"
  exit 0
fi
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$bin/product" /p Backup
fi
exec "$root/scripts/headless_snapshot.sh" "$bin"
