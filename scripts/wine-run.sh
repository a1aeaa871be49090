#!/usr/bin/env bash
# Runs a Windows program under Wine in the test prefix and passes its exit code through.
# CMake's CROSSCOMPILING_EMULATOR: ctest calls this with the test executable and its arguments.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"

# A program inside a build tree gets that tree's stand-ins, whichever build folder it is.
if [ -z "${TESSARO_FIXTURES_DIR:-}" ] && [ -f "${1:-}" ]; then
  dir="$(cd "$(dirname "$1")" && pwd)"
  while [ "$dir" != / ]; do
    if [ -f "$dir/CMakeCache.txt" ]; then
      [ -d "$dir/fixtures" ] && export TESSARO_FIXTURES_DIR="$dir/fixtures"
      break
    fi
    dir="$(dirname "$dir")"
  done
fi

ensure_wine_prefix || exit 1
# Windows and message boxes need an X display.
ensure_wine_display || exit 1
exec wine "$@"
