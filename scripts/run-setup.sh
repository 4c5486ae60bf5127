#!/usr/bin/env bash
# Builds the setup program (x86_64) and starts it under Wine, in the build
# tree's private prefix (made fresh, so the product is not installed yet).
# With a display ($DISPLAY) the wizard opens there for you to use. Without one
# it runs on a private Xvfb, where the wizard driver goes through a Fast
# installation, saves a screenshot of each page to build/win64/screenshots/
# and tells where the product was installed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

deps=$(bash scripts/bootstrap.sh | tail -n 1)
cmake --preset win64 -DMV_DEPS_PREFIX="$deps" >/dev/null
cmake --build --preset win64 -j "${MV_JOBS:-$(nproc)}" --target setup_program wizard_driver_program

build="$top/build/win64"
exe="$build/setup/Setup.exe"
driver="$build/setup/WizardDriver.exe"
trap 'bash scripts/wine-session.sh stop "$build"' EXIT

# A Linux path as the Windows programs see it (drive Z: is the root).
winpath() { printf 'Z:%s' "${1//\//\\}"; }

if [ -n "${DISPLAY:-}" ]; then
  bash scripts/wine-session.sh start "$build"
  MV_KEEP_DISPLAY=1 tools/wine-run "$exe"
  exit 0
fi
# The session of the end-to-end tests: windows with frames, no waits.
bash scripts/e2e-session.sh start "$build" "$driver"

# shellcheck disable=SC1091
. "$build/wine/env"
shots="$build/screenshots"
rm -rf "$shots"
mkdir -p "$shots"
out=$(mktemp)
status=0
tools/wine-run "$driver" --shots "$(winpath "$shots")" "$(winpath "$exe")" \
  shot next fast shot next shot install shot next shot exit wait | tee "$out" || status=$?
for bmp in "$shots"/*.bmp; do
  [ -e "$bmp" ] || continue
  convert "$bmp" "${bmp%.bmp}.png" && rm -f "$bmp"
done
echo "screenshots:"
ls -1 "$shots"/*.png 2>/dev/null | sed 's/^/  /' || echo "  none"
where=$(sed -n 's/^driver: installed in //p' "$out" | tr -d '\r')
rm -f "$out"
if [ -n "$where" ]; then
  drive=$(printf '%s' "${where:0:1}" | tr 'A-Z' 'a-z')
  rest=${where:2}
  echo "installed in: $where"
  echo "  (on this machine: $WINEPREFIX/dosdevices/$drive:${rest//\\//})"
else
  echo "the product was not installed" >&2
  [ "$status" -ne 0 ] || status=1
fi
exit "$status"
