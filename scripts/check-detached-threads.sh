#!/usr/bin/env bash
# Fails when a thread is detached after its start anywhere in src/ or tests/.
set -euo pipefail
repo_root="$(cd "$(dirname "$0")/.." && pwd)"
if hits=$(grep -rnE '\.detach[[:space:]]*\([[:space:]]*\)|pthread_detach' "$repo_root/src" "$repo_root/tests"); then
  printf '%s\n' "$hits"
  echo "A thread detached after its start can hand its thread-library record to the next thread and then wipe it; start a thread that runs on its own with start_detached_thread (src/core/detached_thread.h)."
  exit 1
fi
