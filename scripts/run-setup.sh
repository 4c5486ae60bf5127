#!/usr/bin/env bash
# Builds the setup program (x86_64) and starts it under Wine, in the build
# tree's private prefix. With a display ($DISPLAY) it opens there; without one
# it runs on the session's private Xvfb and saves a screenshot of the wizard
# to build/win64/screenshots/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

deps=$(bash scripts/bootstrap.sh | tail -n 1)
cmake --preset win64 -DMV_DEPS_PREFIX="$deps" >/dev/null
cmake --build --preset win64 -j "$(nproc)" --target setup_program

build="$top/build/win64"
exe="$build/setup/Setup.exe"
bash scripts/wine-session.sh start "$build"
trap 'bash scripts/wine-session.sh stop "$build"' EXIT

if [ -n "${DISPLAY:-}" ]; then
  MV_KEEP_DISPLAY=1 tools/wine-run "$exe"
else
  # shellcheck disable=SC1091
  . "$build/wine/env"
  mkdir -p "$build/screenshots"
  tools/wine-run "$exe" &
  pid=$!
  sleep 8
  DISPLAY=$MV_DISPLAY import -window root "$build/screenshots/wizard.png" || true
  echo "screenshot: $build/screenshots/wizard.png"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
fi
