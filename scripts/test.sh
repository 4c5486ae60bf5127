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
# Every Wine process works in a prefix of the build tree: the run must leave
# the user's home as it found it (outside this checkout).
home_files() { find "$HOME" -xdev \( -path "$top" -o -path "$HOME/.claude" \) -prune -o -print 2>/dev/null | sort; }
home_before=$(mktemp)
home_files > "$home_before"
# The wizard driver holds the session's desktop (see wine-session.sh).
bash scripts/wine-session.sh start "$build" "$build/setup/WizardDriver.exe"
trap 'bash scripts/wine-session.sh stop "$build"; rm -f "$home_before"' EXIT
# A Wine process that fails to start under a full parallel load (no output,
# gone at once) gets one more try; a test that fails twice fails the run.
ctest --test-dir "$build" -j "$jobs" --output-on-failure --no-tests=error --repeat until-pass:2 "$@"
written=$(home_files | comm -13 "$home_before" -)
if [ -n "$written" ]; then
  printf 'The tests wrote into the home folder %s:\n%s\n' "$HOME" "$written" >&2
  exit 1
fi
