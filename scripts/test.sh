#!/usr/bin/env bash
# Sets up a fresh machine, builds everything and runs every test; then runs the same
# tests again built with AddressSanitizer (leaks included) and UndefinedBehaviorSanitizer,
# and ends with a short fuzz run. SANITIZE=0 skips the sanitizer pass.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/setup-test-servers.sh"

# The tests labelled "display" drive real programs on a virtual X display, an outside
# server: one that fails is run once more (its first failure stays in the output).
run_tests() {  # run_tests BUILD_FOLDER
  (cd "$1" && ctest --output-on-failure -j "$(nproc)" -LE display &&
    ctest --output-on-failure -j "$(nproc)" -L display --repeat until-pass:2)
}

"$root/scripts/build.sh"
run_tests "${BUILD_DIR:-$root/build}"

if [ "${SANITIZE:-1}" != 0 ]; then
  BUILD_DIR="$root/build-asan" "$root/scripts/build.sh" -DQUORVEX_SANITIZE=ON
  run_tests "$root/build-asan"
fi

if [ -x "$root/scripts/fuzz.sh" ]; then
  FUZZ_SECONDS=${FUZZ_SECONDS:-30} "$root/scripts/fuzz.sh"
fi
