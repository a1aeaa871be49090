#!/usr/bin/env bash
# Builds everything and runs every test: the page's unit tests, the portable core natively with
# sanitizers, the Windows build's tests under Wine, the benchmarks, and the end-to-end tests in
# Chromium.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
"$repo_root/scripts/setup-deps.sh"

step() { printf '\n== %s\n' "$*"; }

step "Threads that run on their own start detached"
bash "$repo_root/scripts/check-detached-threads.sh"

step "Page unit tests"
npm_install_locked "$repo_root/page"
(cd "$repo_root/page" && npx --no-install vitest run --reporter=dot)
node --test "$repo_root/tools/"

step "Portable core, native, with sanitizers"
cmake -S "$repo_root" -B "$repo_root/build/native" -G Ninja -DTESSARO_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$repo_root/build/native" --parallel "$jobs" -- --quiet
(cd "$repo_root/build/native" && ctest --output-on-failure --parallel "$jobs")

step "Parsers of untrusted input, a bounded fuzz pass (icons 20 s, update manifest, key and signature 20 s)"
bash "$repo_root/tests/fuzz/run_icon_fuzz.sh" 100000000 20
bash "$repo_root/tests/fuzz/run_update_fuzz.sh" 100000000 20

step "Windows build, tests under Wine"
build_windows
source "$repo_root/scripts/wine-env.sh"
ensure_wine_prefix
# One X display for every Wine program from here on (the Wine suites, benchmarks, end to end).
hold_wine_display
(cd "$repo_root/build/windows" && ctest --output-on-failure --parallel "$jobs")

step "Benchmarks (figures to compare with bench/README.md; they do not fail the run)"
"$repo_root/scripts/bench.sh"

step "End to end: tessaro.exe under Wine, the page in Chromium"
"$repo_root/scripts/e2e.sh"
