#!/usr/bin/env bash
# Starts or stops the private Wine session of one build tree:
#   wine-session.sh start BUILD_DIR [HOLDER.EXE]
#                                     fresh prefix, fonts, private Xvfb, warm
#                                     wineserver, and the desktop held up
#   wine-session.sh stop  BUILD_DIR
# tools/wine-run reads BUILD_DIR/wine/env, so every test of the build runs in
# this prefix and on this display, never in ~/.wine.
#
# Wine's desktop process starts with the first window of a session, waiting
# about 10 s for a service that does not come up on these machines, and ends
# about a second after the last program that uses the desktop. It keeps the
# standard error of the program that started it, so CTest, which waits for a
# test's output to end, counts that test as running for as long as the
# desktop lasts. A holder (a program that, run with --hold, keeps a hidden
# window and prints "holding" once it has it, as the wizard driver does) keeps
# the desktop up for the whole session, started here with no test's output.
set -euo pipefail

cmd=${1:?start or stop}
build=$(readlink -f "${2:?build folder}")
holder=${3:-}
dir="$build/wine"
prefix="$dir/prefix"

wine_bin() {
  if [ -x /usr/lib/wine/wine64 ]; then echo /usr/lib/wine/wine64; else command -v wine; fi
}

stop() {
  [ -f "$dir/env" ] || return 0
  # shellcheck disable=SC1091
  . "$dir/env"
  WINEPREFIX=$WINEPREFIX wineserver -k >/dev/null 2>&1 || true
  WINEPREFIX=$WINEPREFIX wineserver -w >/dev/null 2>&1 || true
  if [ -n "${MV_XVFB_PID:-}" ]; then kill "$MV_XVFB_PID" 2>/dev/null || true; fi
  rm -f "$dir/env"
}

start() {
  stop
  rm -rf "$prefix"
  mkdir -p "$dir"
  export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

  # A private X server for the tests that open windows; Xvfb picks a free
  # display itself and writes its number to fd 3.
  local display="" xpid=""
  rm -f "$dir/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" </dev/null >/dev/null 2>&1 &
  xpid=$!
  for _ in $(seq 100); do
    [ -s "$dir/display" ] && break
    sleep 0.1
  done
  [ -s "$dir/display" ] || { echo "wine-session: no X display could be started" >&2; exit 1; }
  display=":$(tr -dc 0-9 < "$dir/display")"
  export DISPLAY=$display

  # Fresh prefix; the server and its helpers must not inherit our pipes.
  mkdir -p "$prefix"
  wineserver -p </dev/null >/dev/null 2>&1
  "$(wine_bin)" wineboot -i </dev/null >/dev/null 2>&1 || true
  # Wine's own fonts (package fonts-wine): the dialog font measures as on
  # Windows, and Marlett draws the caption buttons.
  local font
  for font in tahoma.ttf marlett.ttf; do
    [ -f "/usr/share/wine/fonts/$font" ] || { echo "wine-session: Wine's fonts are missing (/usr/share/wine/fonts/$font; install fonts-wine)" >&2; exit 1; }
  done
  mkdir -p "$prefix/drive_c/windows/Fonts"
  cp /usr/share/wine/fonts/*.ttf "$prefix/drive_c/windows/Fonts/"
  # A second drive (D:) of the session's own, for the tests of folders on
  # another drive than C:. Its root, like C:'s, is a folder of the build tree
  # that only its owner may change, wherever the build tree lies (Z:, the
  # host's root, leads to folders such as /tmp that anyone may change).
  mkdir -p -m 755 "$dir/drive_d"
  ln -sfn "$dir/drive_d" "$prefix/dosdevices/d:"
  "$(wine_bin)" cmd /c exit </dev/null >/dev/null 2>&1 || true

  cat > "$dir/env" <<EOF
WINEPREFIX=$prefix
MV_DISPLAY=$display
MV_XVFB_PID=$xpid
EOF
  [ -z "$holder" ] || hold_desktop
  echo "wine session: prefix $prefix, display $display" >&2
}

hold_desktop() {
  local holding="$dir/holding" pid _
  rm -f "$holding"
  "$(wine_bin)" "$holder" --hold </dev/null >"$holding" 2>/dev/null &
  pid=$!
  for _ in $(seq 1200); do
    grep -qs '^holding' "$holding" && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "wine-session: $holder holds no window" >&2
  exit 1
}

case "$cmd" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop BUILD_DIR" >&2; exit 2 ;;
esac
