#!/usr/bin/env bash
# End-to-end tests: the built tessaro.exe under Wine, its page in Debian's Chromium.
# Arguments are passed to `node --test` (for example a single test file).
set -euo pipefail
repo_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
e2e_dir="$repo_dir/e2e"

# Install the pinned packages when they are missing or the lock file changed since.
stamp="$e2e_dir/node_modules/.package-lock.installed"
if [ ! -f "$stamp" ] || ! cmp -s "$e2e_dir/package-lock.json" "$stamp"; then
  (cd "$e2e_dir" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
  cp "$e2e_dir/package-lock.json" "$stamp"
fi

source "$repo_dir/scripts/wine-env.sh"
ensure_wine_prefix
# The fake WeChat's windows need a display; it lives as long as this script (exec keeps its
# process id for node).
hold_wine_display

if [ "$#" -eq 0 ]; then
  set -- "$e2e_dir/tests/"
fi
cd "$repo_dir"
exec node --test "$@"
