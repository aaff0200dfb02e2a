#!/usr/bin/env bash
# Installs the Debian packages the build, the product and the tests need.
# Safe to run again: it installs only what is missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  liblog4cxx-dev libcurl4-openssl-dev libsqlite3-dev sqlite3 libcpp-httplib-dev
  libtirpc-dev rpcsvc-proto
  libgtk-3-dev libwebkit2gtk-4.1-dev xvfb xauth xdotool
  libgtest-dev libgmock-dev libbenchmark-dev libpugixml-dev
  rclone nlohmann-json3-dev
  clang libclang-rt-14-dev valgrind procps psmisc
  libayatana-appindicator3-dev libnotify-dev python3
  dpkg-dev file desktop-file-utils systemd dbus util-linux iproute2
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "installing: ${missing[*]}"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
