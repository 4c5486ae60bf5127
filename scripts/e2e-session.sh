#!/usr/bin/env bash
# The Wine session of the end-to-end tests, in a folder of its own (not the
# build tree's test prefix, which the other tests share):
#   e2e-session.sh start DIR DRIVER.EXE   wine-session.sh's prefix and Xvfb, and
#                                         two settings of the test machine
#   e2e-session.sh stop DIR
#   e2e-session.sh run DIR DRIVER.EXE PROGRAM [ARGS...]
#                                         one program in a session of its own:
#                                         the session started, the program run,
#                                         then every process of the session's
#                                         prefix ended, its server too; exits
#                                         with the program's code
#   e2e-session.sh processes DIR          the processes of the session's
#                                         prefix, one "PID COMMAND" a line
# Without a window manager Wine waits 2 s for every top-level window that
# closes (each message box, the wizard itself), and its desktop process, which
# starts with the first window and ends with the last, waits 10 s at each start
# for a service that does not come up here. So the session's windows are drawn
# by Wine itself ("Managed" off: frames and captions in the screenshots too),
# and the driver holds the desktop for the session's life (wine-session.sh).
#
# CTest waits for a test's output to end, and every process that a program
# starts under Wine keeps the program's standard error. So run ends everything
# of the prefix before it returns: no process of the program's (a killed
# program's child, or one that Wine started for it) outlives it holding that
# output.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cmd=${1:?start, stop, run or processes}
dir=${2:?session folder}
mkdir -p "$dir"

start() {
  bash "$here/wine-session.sh" start "$dir" "$1"
  export MV_WINE_ENV
  MV_WINE_ENV=$(readlink -f "$dir")/wine/env
  "$here/../tools/wine-run" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1
}

# The processes whose environment names this prefix: the session's and any
# that its programs started.
prefix_processes() {
  local prefix pid
  prefix=$(readlink -f "$dir")/wine/prefix
  for pid in /proc/[0-9]*; do
    if grep -qsxzF "WINEPREFIX=$prefix" "$pid/environ"; then
      echo "${pid#/proc/} $(tr '\0' ' ' 2>/dev/null <"$pid/cmdline")"
    fi
  done
}

case "$cmd" in
  start) start "${3:?the wizard driver program}" ;;
  stop) bash "$here/wine-session.sh" stop "$dir" ;;
  processes) prefix_processes ;;
  run)
    driver=${3:?the wizard driver program}
    shift 3
    [ $# -gt 0 ] || { echo "e2e-session: run needs a program" >&2; exit 2; }
    # A test's own DLL overrides are for its program, not for the session's.
    overrides=${MV_WINE_DLL_OVERRIDES:-}
    unset MV_WINE_DLL_OVERRIDES
    trap 'bash "$here/wine-session.sh" stop "$dir"' EXIT
    start "$driver"
    code=0
    MV_WINE_DLL_OVERRIDES=$overrides "$here/../tools/wine-run" "$@" </dev/null || code=$?
    # Stopping the session ends the prefix's server, and with it every
    # process of the prefix.
    bash "$here/wine-session.sh" stop "$dir"
    trap - EXIT
    left=$(prefix_processes)
    if [ -n "$left" ]; then
      printf 'e2e-session: still running in the prefix after its server ended:\n%s\n' "$left" >&2
      kill -KILL $(printf '%s\n' "$left" | cut -d' ' -f1) 2>/dev/null || true
      [ "$code" -ne 0 ] || code=1
    fi
    # A prefix takes about 700 MB and every scenario has its own: only that of
    # a scenario that failed is kept, to be looked at.
    [ "$code" -ne 0 ] || rm -rf "$(readlink -f "$dir")/wine/prefix"
    exit "$code"
    ;;
  *) echo "usage: $0 start DIR DRIVER.EXE | stop DIR | run DIR DRIVER.EXE PROGRAM [ARGS...] | processes DIR" >&2; exit 2 ;;
esac
