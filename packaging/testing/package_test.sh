#!/usr/bin/env bash
# package_test.sh BUILD SOURCE: builds the Debian package from the build folder BUILD and
# checks it: control fields, file list (the layout of BUILD/bin, no test programs),
# run paths, user units, launcher entries; then unpacks it into a temporary root and
# runs the installed engine, agent, tools and host from there with a private data
# folder: a folder is protected, listed and a file restored byte for byte, the host
# shows the dashboard with live data (a picture goes to BUILD/artefacts/package/), and
# nothing is loaded from the checkout. The run happens in a network and process namespace of
# its own, since the engine binds 127.0.0.1:9003.
set -euo pipefail
build=$(cd "$1" && pwd -P)
source_dir=$(cd "$2" && pwd -P)
prefix=opt/quorvex

if [ "${PACKAGE_TEST_IN_NAMESPACE:-}" = 1 ]; then
  ip link set lo up
else
  work=$(mktemp -d /tmp/package-test.XXXXXX)
  trap 'rm -rf "$work"' EXIT
fi
fail() { echo "FAIL: $*" >&2; exit 1; }

# ---------------------------------------------------------------------------------
# Part 1, outside the namespace: build the package and check what it holds.
if [ "${PACKAGE_TEST_IN_NAMESPACE:-}" != 1 ]; then
  (cd "$build" && cpack -G DEB --config CPackConfig.cmake >"$work/cpack.out" 2>&1) ||
    { cat "$work/cpack.out" >&2; fail "cpack could not build the package"; }
  deb=$build/package/quorvex.deb
  [ -f "$deb" ] || fail "no $deb"

  # Control fields.
  [ "$(dpkg-deb -f "$deb" Package)" = quorvex ] || fail "package name"
  [ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] || fail "architecture"
  [ "$(dpkg-deb -f "$deb" Recommends)" = rclone ] || fail "Recommends: $(dpkg-deb -f "$deb" Recommends)"
  depends=$(dpkg-deb -f "$deb" Depends)
  # What the programs link, found by dpkg-shlibdeps (names as in Debian 12).
  names=$(sed 's/ *([^)]*)//g; s/, */\n/g' <<<"$depends")
  for library in libc6 libstdc++6 libcurl4 liblog4cxx15 libsqlite3-0 libtirpc3 libgtk-3-0 \
      libwebkit2gtk-4.1-0 libayatana-appindicator3-1 libnotify4 libglib2.0-0; do
    grep -Fqx "$library" <<<"$names" || fail "Depends lacks $library: $depends"
  done
  grep -q "$prefix/bin/log4cxx_communicator.xml" <(dpkg-deb --ctrl-tarfile "$deb" | tar -xOf - ./conffiles) ||
    fail "the logging configuration is not a conffile"

  # File list: what must be there, and nothing else outside the prefix.
  dpkg-deb -c "$deb" | awk '{print $6}' | sed 's#^\./##; s#/$##' | sort >"$work/files"
  for path in bin/product bin/libproducthost.so bin/libIKelbrin.so bin/libSarvex.so \
      bin/libcommunicator.so bin/configservice bin/regsvr bin/reg bin/autocall bin/enginecmd \
      bin/products bin/configctl bin/updater bin/quorvex-notifier bin/quorvex-setup-user \
      bin/CDP/FilePathSrv.exe bin/Backup/Backup.so bin/Backup/Backup.ico \
      bin/Backup/config/Language.conf bin/html/index.html bin/html/Backup/index.html \
      bin/html/Backup/backup.js bin/log4cxx_communicator.xml \
      bin/icons/hicolor/22x22/status/quorvex-failing.png share/doc/quorvex/README.md; do
    grep -qx "$prefix/$path" "$work/files" || fail "the package lacks /$prefix/$path"
  done
  for path in usr/lib/systemd/user/quorvex-engine.service usr/lib/systemd/user/quorvex-config.service \
      usr/share/applications/quorvex-backup.desktop etc/xdg/autostart/quorvex-notifier.desktop \
      usr/share/icons/hicolor/48x48/apps/quorvex-backup.png usr/share/icons/hicolor/256x256/apps/quorvex-backup.png; do
    grep -qx "$path" "$work/files" || fail "the package lacks /$path"
  done
  strays=$(grep -Ev "^(\.?|opt|usr|usr/lib|usr/lib/systemd|usr/share|etc|etc/xdg|$prefix(/.*)?|usr/lib/systemd/user(/.*)?|usr/share/applications(/.*)?|usr/share/icons(/hicolor(/.*)?)?|etc/xdg/autostart(/.*)?)$" "$work/files" || true)
  [ -z "$strays" ] || fail "files outside the product's places: $strays"
  tests=$(grep -E '(_test|^bench_|/bench_[^/]*|scripted|recorder|test_plugin|/testbin/)' "$work/files" || true)
  [ -z "$tests" ] || fail "test programs or benchmarks in the package: $tests"

  root=$work/root
  dpkg -x "$deb" "$root"
  # The installed tree is the build's bin/: every file there too, and the same file
  # where it is not a program (programs are stripped when packaged).
  (cd "$root/$prefix/bin" && find . -type f) | sort >"$work/installed"
  while read -r file; do
    [ -e "$build/bin/$file" ] || fail "installed $file has no counterpart in build/bin"
    if ! file -b "$root/$prefix/bin/$file" | grep -q '^ELF'; then
      cmp -s "$root/$prefix/bin/$file" "$build/bin/$file" || fail "installed $file differs from build/bin"
    fi
  done <"$work/installed"

  # Run paths: the tree itself is searched first ($ORIGIN), and every library is found
  # inside the tree or in the system, never in the build folder.
  while read -r file; do
    path=$root/$prefix/bin/$file
    file -b "$path" | grep -q '^ELF' || continue
    runpath=$(readelf -d "$path" | sed -n 's/.*R\(UN\)\?PATH.*\[\(.*\)\]/\2/p')
    case $runpath in '' | '$ORIGIN'*) ;; *) fail "$file searches $runpath before its own folder" ;; esac
    resolved=$(ldd "$path" 2>&1) || true
    ! grep -q 'not found' <<<"$resolved" || fail "$file: $(grep 'not found' <<<"$resolved")"
    ! grep -q "$build" <<<"$resolved" || fail "$file loads from the build folder: $resolved"
  done <"$work/installed"

  # User units, verified against the unpacked tree (their programs exist there).
  export XDG_RUNTIME_DIR=$work/runtime
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  mkdir "$work/units"
  for unit in quorvex-engine.service quorvex-config.service; do
    grep -q "^ExecStart=/$prefix/bin/" "$root/usr/lib/systemd/user/$unit" || fail "$unit ExecStart"
    sed "s#/$prefix/#$root/$prefix/#g" "$root/usr/lib/systemd/user/$unit" >"$work/units/$unit"
    said=$(systemd-analyze --user verify "$work/units/$unit" 2>&1) || fail "$unit: $said"
    [ -z "$said" ] || fail "$unit: $said"
  done
  grep -qx 'Restart=on-failure' "$root/usr/lib/systemd/user/quorvex-engine.service" || fail "engine restart"
  ! grep -q 'FilePathSrv.exe -d' "$root/usr/lib/systemd/user/quorvex-engine.service" ||
    fail "the engine unit detaches"
  for entry in usr/share/applications/quorvex-backup.desktop etc/xdg/autostart/quorvex-notifier.desktop; do
    said=$(desktop-file-validate "$root/$entry" 2>&1) || fail "$entry: $said"
    [ -z "$said" ] || fail "$entry: $said"
  done
  grep -qx "Exec=/$prefix/bin/product /p Backup" "$root/usr/share/applications/quorvex-backup.desktop" ||
    fail "the launcher does not open the Backup product"
  grep -qx "Exec=/$prefix/bin/quorvex-notifier" "$root/etc/xdg/autostart/quorvex-notifier.desktop" ||
    fail "the autostart entry does not start the notifier"
  icon=$(sed -n 's/^Icon=//p' "$root/usr/share/applications/quorvex-backup.desktop")
  for size in 16 32 48 256; do
    file -b "$root/usr/share/icons/hicolor/${size}x$size/apps/$icon.png" | grep -q "PNG image data, $size x $size" ||
      fail "no $size x $size icon $icon in the hicolor theme"
  done

  # Part 2 in a namespace of its own, from the unpacked tree only.
  PACKAGE_TEST_IN_NAMESPACE=1 PACKAGE_TEST_WORK=$work \
    unshare --net --pid --fork --mount-proc bash "$0" "$@"
  echo "package: built, checked, and ran from the unpacked tree"
  exit 0
fi

# ---------------------------------------------------------------------------------
# Part 2: the installed programs, with a private data folder.
work=$PACKAGE_TEST_WORK
bin=$work/root/$prefix/bin
export HOME=$work/home QUORVEX_HOME=$work/home/data PATH=/usr/sbin:/usr/bin:/sbin:/bin
# Sockets and named objects of its own: hosts of other tests share none with this one.
export XDG_RUNTIME_DIR=$work/run
mkdir -p "$HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS

wait_for() {  # wait_for WHAT COMMAND...: the condition itself, at most a minute
  local what=$1
  shift
  for _ in $(seq 600); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  fail "waited a minute for: $what"
}

# First run without a user service manager: set up, said plainly, safe to repeat.
for run in first again; do
  status=0
  "$bin/quorvex-setup-user" >"$work/setup.out" 2>&1 || status=$?
  [ "$status" -eq 3 ] || fail "setup ($run run) ended with $status: $(cat "$work/setup.out")"
  grep -q "no systemd user service manager" "$work/setup.out" || fail "setup did not say why: $(cat "$work/setup.out")"
done
[ "$(stat -c %a "$QUORVEX_HOME")" = 700 ] || fail "the data folder is not private"

# With a user service manager (a recording stand-in for systemctl): the units enabled.
mkdir "$work/fake"
cat >"$work/fake/systemctl" <<'FAKE'
#!/bin/sh
echo "$*" >>"$FAKE_SYSTEMCTL_LOG"
FAKE
chmod +x "$work/fake/systemctl"
FAKE_SYSTEMCTL_LOG=$work/systemctl.log PATH=$work/fake:$PATH "$bin/quorvex-setup-user" >"$work/setup.out" 2>&1 ||
  fail "setup with a service manager: $(cat "$work/setup.out")"
grep -qx -- '--user enable --now quorvex-engine.service quorvex-config.service' "$work/systemctl.log" ||
  fail "units not enabled: $(cat "$work/systemctl.log")"
grep -qx "Environment=\"QUORVEX_HOME=$QUORVEX_HOME\"" \
  "$HOME/.config/systemd/user/quorvex-engine.service.d/data-folder.conf" ||
  fail "the units are not given the data folder"

# The engine as its unit runs it (foreground), the agent through autocall.
"$bin/CDP/FilePathSrv.exe" >"$work/engine.out" 2>&1 &
engine=$!
wait_for "the engine's token file" test -s "$QUORVEX_HOME/ProgramData/Quorvex/Engine/launch_cdp_gui.url"
docs=$HOME/documents
mkdir -p "$docs"
head -c 300000 /dev/urandom >"$docs/data.bin"
LD_DEBUG=libs LD_DEBUG_OUTPUT=$work/loaded "$bin/autocall" Communicator.Agent AddToBackupList "$docs" \
  >"$work/add.out" 2>&1 || fail "AddToBackupList: $(cat "$work/add.out")"
wait_for "the file protected" test -f "$QUORVEX_HOME/engine/pool-local$docs/data.bin"
LD_DEBUG=libs LD_DEBUG_OUTPUT=$work/loaded "$bin/autocall" Communicator.Agent \
  GetLocalDirectoryListingString "$docs" -- RestoreLocalFile "$docs/data.bin" "$HOME/restored.bin" \
  >"$work/restore.out" 2>&1 || fail "listing and restore: $(cat "$work/restore.out")"
grep -q '"data.bin",L1,L0,L300000,' "$work/restore.out" || fail "listing: $(cat "$work/restore.out")"
wait_for "the restored file" test -f "$HOME/restored.bin"
cmp "$docs/data.bin" "$HOME/restored.bin" || fail "the restored file differs"
# The product's plug-ins load from the tree too.
LD_DEBUG=libs LD_DEBUG_OUTPUT=$work/loaded "$bin/products" >"$work/products.out" 2>&1 ||
  fail "products: $(cat "$work/products.out")"
grep -q Backup "$work/products.out" || fail "the Backup product is not found: $(cat "$work/products.out")"

# The host with the Backup product on a virtual display, until its dashboard shows the
# engine's live data (the configuration service of the tree running beside it).
status=0
"$bin/configservice" -d >"$work/configservice.out" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "the configuration service did not start: $(cat "$work/configservice.out")"
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent NO_AT_BRIDGE=1 XDG_CACHE_HOME=$HOME/.cache
LD_DEBUG=libs LD_DEBUG_OUTPUT=$work/loaded "$source_dir/scripts/headless_snapshot.sh" "$bin" \
  >"$work/host.out" 2>&1 || fail "the host did not show the dashboard: $(cat "$work/host.out")"
shot=$(sed -n 's/^screenshot: //p' "$work/host.out")
mkdir -p "$build/artefacts/package"
cp "$shot" "$build/artefacts/package/dashboard.png"

# What the programs loaded: the agent, the COM runtime, the host and the plug-in from
# the tree, nothing from the checkout.
cat "$work"/loaded.* | sed -n 's/.*calling init: //p' | sort -u >"$work/loaded"
for library in libcommunicator.so libquorvexcom.so libquorvextypelib.so libIKelbrin.so libSarvex.so \
    libproducthost.so Backup/Backup.so; do
  grep -qx "$bin/$library" "$work/loaded" || fail "$library was not loaded from the tree: $(cat "$work/loaded")"
done
if grep -q "^$source_dir/" "$work/loaded"; then
  fail "loaded from the checkout: $(grep "^$source_dir/" "$work/loaded")"
fi
kill -TERM "$engine"
wait "$engine" || fail "the engine did not end cleanly on SIGTERM: $(cat "$work/engine.out")"
