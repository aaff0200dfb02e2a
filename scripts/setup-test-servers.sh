#!/usr/bin/env bash
# Installs the servers the tests start on loopback that Debian does not package:
# s3rver (an S3-compatible server), from npm, into node_modules/ of the checkout.
# Safe to run again: it installs only when the lock file changed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if ! command -v npm >/dev/null; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends nodejs npm
fi

stamp="$root/node_modules/.installed-lock"
if [ -x "$root/node_modules/.bin/s3rver" ] && [ -f "$stamp" ] &&
  cmp -s "$stamp" "$root/package-lock.json"; then
  exit 0
fi
(cd "$root" && npm ci --no-audit --no-fund --loglevel=error)
cp "$root/package-lock.json" "$stamp"
