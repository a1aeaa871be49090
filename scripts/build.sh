#!/usr/bin/env bash
# Builds the page and the Windows program: build/windows/tessaro.exe.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
"$repo_root/scripts/setup-deps.sh"
build_windows tessaro
echo "Built $repo_root/build/windows/tessaro.exe"
