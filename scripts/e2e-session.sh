#!/usr/bin/env bash
# The Wine session of the end-to-end tests, in a folder of its own (not the
# build tree's test prefix, which the other tests share):
#   e2e-session.sh start DIR DRIVER.EXE   wine-session.sh's prefix and Xvfb, and
#                                         two settings of the test machine
#   e2e-session.sh stop DIR
# Without a window manager Wine waits 2 s for every top-level window that
# closes (each message box, the wizard itself), and its desktop process, which
# starts with the first window and ends with the last, waits 10 s at each start
# for a service that does not come up here. So the session's windows are drawn
# by Wine itself ("Managed" off: frames and captions in the screenshots too),
# and the driver holds a hidden window for the session's life.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cmd=${1:?start or stop}
dir=${2:?session folder}
mkdir -p "$dir"
case "$cmd" in
  start)
    driver=${3:?the wizard driver program}
    bash "$here/wine-session.sh" start "$dir"
    export MV_WINE_ENV
    MV_WINE_ENV=$(readlink -f "$dir")/wine/env
    "$here/../tools/wine-run" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1
    "$here/../tools/wine-run" "$driver" --hold </dev/null >/dev/null 2>&1 &
    ;;
  stop) bash "$here/wine-session.sh" stop "$dir" ;;
  *) echo "usage: $0 start DIR DRIVER.EXE | stop DIR" >&2; exit 2 ;;
esac
