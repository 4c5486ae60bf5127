#!/usr/bin/env bash
# Fails, listing them, when tracked C++ files differ from the house style
# (.clang-format at the root). Resource scripts and generated files are not C++
# sources and are not checked.
#   scripts/check-format.sh        check
#   scripts/check-format.sh --fix  format those files in place
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "check-format: clang-format is not installed" >&2; exit 1; }
mapfile -t files < <(git ls-files -- '*.cpp' '*.hpp' '*.h' '*.c')
if [ "${1:-}" = --fix ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
bad=$( (printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 16 clang-format --dry-run --Werror 2>&1 || true) \
      | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u)
if [ -n "$bad" ]; then
  printf 'These files differ from the house style (bash scripts/check-format.sh --fix):\n%s\n' "$bad" >&2
  exit 1
fi
