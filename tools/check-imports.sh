#!/usr/bin/env bash
# Checks the import tables of Windows executables: each may import only DLLs
# that Windows always takes from the system folder, the known DLLs, plus
# comctl32.dll, which the manifest redirects to the side-by-side assembly.
# Any other DLL of an import table is searched in the program's own folder
# first, before the program runs: a file of that name dropped beside it (in a
# downloads folder, say) would run inside it.
#   check-imports.sh OBJDUMP FILE...
# Prints each offending import and fails when there is one.
set -euo pipefail
objdump=${1:?objdump of the target}
shift

# The known DLLs that Windows 7 to 11 all have, ntdll (always loaded first)
# and comctl32.
allowed=(ntdll kernel32 user32 gdi32 advapi32 shell32 ole32 oleaut32 shlwapi msvcrt
  comdlg32 imm32 rpcrt4 sechost ws2_32 psapi setupapi imagehlp normaliz nsi wldap32 clbcatq
  msctf difxapi comctl32)

is_allowed() {
  local known
  for known in "${allowed[@]}"; do
    [ "$known.dll" = "$1" ] && return 0
  done
  return 1
}

status=0
for file in "$@"; do
  if ! listing=$("$objdump" -p "$file"); then
    echo "check-imports: cannot read $file" >&2
    status=1
    continue
  fi
  dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$listing")
  # Every Windows program imports kernel32 at least: no list means a format
  # this script does not understand.
  if [ -z "$dlls" ]; then
    echo "check-imports: no import table found in $file" >&2
    status=1
  fi
  for dll in $dlls; do
    if ! is_allowed "${dll,,}"; then
      echo "$file imports $dll, which Windows may load from the program's folder" >&2
      status=1
    fi
  done
done
exit $status
