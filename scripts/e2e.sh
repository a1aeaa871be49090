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

cd "$repo_dir"
if [ "$#" -gt 0 ]; then
  exec node --test "$@"
fi
# The kill test starts and kills hundreds of programs in one Wine session. Beside all the other files
# it has twice seen one of its programs end before printing its address (exit 1), which it never did
# alone or beside the one-WeChat file; until that is explained it runs on its own, after the others.
status=0
others=()
for file in "$e2e_dir"/tests/*.test.mjs; do
  [ "$(basename "$file")" = no_lost_data.test.mjs ] || others+=("$file")
done
node --test "${others[@]}" || status=$?
node --test "$e2e_dir/tests/no_lost_data.test.mjs" || status=$?
exit "$status"
