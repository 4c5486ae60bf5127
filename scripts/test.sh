#!/usr/bin/env bash
# The whole check from a fresh machine: installs and builds the dependencies,
# checks the house style, builds both Windows targets and runs the tests of
# the x86_64 build under Wine.
#   scripts/test.sh [ctest arguments...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

deps=$(bash scripts/bootstrap.sh | tail -n 1)
bash scripts/check-format.sh
jobs=$(nproc)

for preset in win64 win32; do
  cmake --preset "$preset" -DMV_DEPS_PREFIX="$deps" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done

build="$top/build/win64"
bash scripts/wine-session.sh start "$build"
trap 'bash scripts/wine-session.sh stop "$build"' EXIT
# A Wine process that fails to start under a full parallel load (no output,
# gone at once) gets one more try; a test that fails twice fails the run.
ctest --test-dir "$build" -j "$jobs" --output-on-failure --no-tests=error --repeat until-pass:2 "$@"
