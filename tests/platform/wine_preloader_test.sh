#!/usr/bin/env bash
# Wine must reserve the low memory it needs, its shared user data page at 0x7ffe0000 among it,
# before the program break can grow there: that is what Wine's preloader does. Without it the
# kernel's random heap start lands just below that page about once in 8,000 Wine starts, and that
# start ends at once with status 1 and not a word (with WINEDEBUG=err+all: "failed to map the shared
# user data"). Here the heap reaches the page on every start (no address randomisation, and a probe
# that grows the break over the page before Wine sets up its memory): the program must still run.
#
#   wine_preloader_test.sh <run_with_env.exe>
set -uo pipefail
launcher="$1"
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/wine-env.sh"
ensure_wine_prefix || exit 1

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cc -shared -fPIC -O2 -o "$work/probe.so" "$(dirname "${BASH_SOURCE[0]}")/heap_over_shared_page.c" || exit 1

# The launcher with no arguments prints its usage and exits with 125.
status=0
HEAP_PROBE_REPORT="$work/probe.txt" LD_PRELOAD="$work/probe.so" WINEDEBUG=-all,err+all \
  setarch "$(uname -m)" -R wine "$launcher" >"$work/stdout" 2>"$work/stderr" </dev/null || status=$?
probe="$(cat "$work/probe.txt" 2>/dev/null || echo 'did not run')"
messages="$(grep -v -e 'wine32' -e 'multiarch' -e 'dpkg --add-architecture' -e 'apt-get install wine32' "$work/stderr")"

if [ "$status" -eq 125 ] && grep -q 'usage: run_with_env.exe' "$work/stderr" && [ "$probe" = refused ]; then
  echo "wine_preloader: the heap could not reach Wine's shared page, and the program ran"
  exit 0
fi
printf 'wine_preloader: FAILED: wine ended with status %s; the heap probe: %s\n' "$status" "$probe"
printf -- '--- what Wine and the program said ---\n%s\n' "$messages"
[ "$probe" = covered ] &&
  echo "Wine runs without its preloader (Debian's package wine64-preloader; scripts/setup-deps.sh installs it)."
exit 1
