#!/usr/bin/env bash
# Sets up a fresh machine, builds the product and runs it: registers the agent,
# starts the backup engine and, when it has been built, the host program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
bin=${BUILD_DIR:-$root/build}/bin
export QUORVEX_HOME=${QUORVEX_HOME:-$HOME/.local/share/quorvex}
mkdir -p "$QUORVEX_HOME"

if [ -f "$bin/libcommunicator.so" ]; then
  "$bin/regsvr" "$bin/libcommunicator.so"
fi

engine="$bin/CDP/FilePathSrv.exe"
if [ -x "$engine" ]; then
  if ! pgrep -x FilePathSrv.exe >/dev/null; then
    "$engine" -d
  fi
  echo "backup engine running on 127.0.0.1:9003 (state in $QUORVEX_HOME/engine)"
fi

if [ -x "$bin/product" ]; then
  if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a "$bin/product" /p Backup
  fi
  exec "$bin/product" /p Backup
fi
echo "the host program is not built yet; talk to the engine with $bin/enginecmd"
