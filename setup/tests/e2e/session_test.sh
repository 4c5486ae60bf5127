#!/usr/bin/env bash
# The scenarios' session (scripts/e2e-session.sh run) ends what its program
# leaves running. The program here starts the wizard driver's hold and leaves
# it: a process of the prefix that holds the program's output open, as a
# killed setup program's child or a desktop that a test started would. This
# test reads that output to its end, so without the clean-up it waits until
# its deadline; and afterwards no process of the prefix may remain.
#   session_test.sh SOURCE_ROOT SESSION_DIR DRIVER.EXE
set -euo pipefail
top=${1:?source folder} dir=${2:?session folder} driver=${3:?the wizard driver program}
session="$top/scripts/e2e-session.sh"
out=$(bash "$session" run "$dir" "$driver" start /b /unix "$driver" --hold 2>&1)
printf '%s\n' "$out"
left=$(bash "$session" processes "$dir")
[ -z "$left" ] || { printf 'left running in the prefix:\n%s\n' "$left" >&2; exit 1; }
