#!/usr/bin/env bash
# Sets up a fresh machine, builds everything and runs every test; then runs the same
# tests again built with AddressSanitizer (leaks included) and UndefinedBehaviorSanitizer,
# and ends with a short fuzz run. SANITIZE=0 skips the sanitizer pass.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"

"$root/scripts/build.sh"
(cd "${BUILD_DIR:-$root/build}" && ctest --output-on-failure -j "$(nproc)")

if [ "${SANITIZE:-1}" != 0 ]; then
  BUILD_DIR="$root/build-asan" "$root/scripts/build.sh" -DQUORVEX_SANITIZE=ON
  (cd "$root/build-asan" && ctest --output-on-failure -j "$(nproc)")
fi

if [ -x "$root/scripts/fuzz.sh" ]; then
  FUZZ_SECONDS=${FUZZ_SECONDS:-30} "$root/scripts/fuzz.sh"
fi
