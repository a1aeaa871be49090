#!/usr/bin/env bash
# Runs the benchmarks: native figures from a release build, start-up and memory under Wine.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
"$repo_root/scripts/setup-deps.sh"

cmake -S "$repo_root" -B "$repo_root/build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$repo_root/build/bench" --parallel "$jobs" --target store_bench round_trip_bench icon_bench verify_bench -- --quiet
"$repo_root/build/bench/bench/store_bench"
"$repo_root/build/bench/bench/round_trip_bench"
"$repo_root/build/bench/bench/icon_bench"
"$repo_root/build/bench/bench/verify_bench"

build_windows
source "$repo_root/scripts/wine-env.sh"
ensure_wine_prefix
# The first Wine program of a session starts Wine's desktop, which needs the display from then on.
hold_wine_display
python3 -c 'import os, sys; n = "tessaro.exe size (page included)"; print(f"{n:40} {os.path.getsize(sys.argv[1]) / 1048576:8.2f} MB")' "$repo_root/build/windows/tessaro.exe"
python3 "$repo_root/bench/startup_bench.py" "$repo_root/build/windows"
wine "$repo_root/build/windows/bench/runtime_bench.exe"

# The page's figures and the list polls drive the real program through the end-to-end harness
# (its packages and the fake WeChat are needed).
[ -d "$repo_root/e2e/node_modules/playwright-core" ] || npm_install_locked "$repo_root/e2e"
node "$repo_root/bench/page_bench.mjs"
node "$repo_root/bench/records_bench.mjs"
