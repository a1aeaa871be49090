#!/usr/bin/env bash
# Fuzzes the readers of what the update server sends (the manifest, the minisign signature through
# the whole check, the public key in both its forms) with the address and undefined-behaviour
# sanitizers:
#
#   bash tests/fuzz/run_update_fuzz.sh [rounds] [seconds]     (defaults 200000 and 600; the first reached ends it)
set -euo pipefail
source "$(dirname "$0")/fuzz_build.sh"
repo="$fuzz_repo"
out="$fuzz_out"

fuzz_build update_readers_fuzz "$repo/tests/fuzz/update_readers_fuzz.cpp" \
  "$repo/src/host/minisign.cpp" "$repo/src/host/update_manifest.cpp" "$repo/src/core/crypto.cpp" \
  "$repo/src/core/strict_json.cpp" -lgcrypt -lgpg-error

# Seeds: a throw-away key pair, a small package signed as releases are, and its manifest, under
# each target selector (first byte). The check's seed verifies, so mutations start from the end.
seeds="$out/update-seeds"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
rm -rf "$seeds"
mkdir -p "$seeds"
(
  cd "$work"
  minisign -G -W -p key.pub -s key.sec >/dev/null
  head -c 3000 /dev/urandom >package.bin
  bash "$repo/scripts/sign-release.sh" --key key.sec --version 0.4.17 --url https://example.invalid/tessaro.exe \
    --manifest latest.json package.bin >/dev/null
)
{ printf '\x00'; cat "$work/latest.json"; } >"$seeds/manifest"
{ printf '\x01'; cat "$work/key.pub"; } >"$seeds/key-file"
{ printf '\x02'; base64 -w0 "$work/key.pub"; } >"$seeds/configured-key"
{ printf '\x03'; cat "$work/key.pub"; printf '\0'; cat "$work/package.bin.minisig"; printf '\0'; cat "$work/package.bin"; } \
  >"$seeds/signed-package"

fuzz_run update_readers_fuzz "$seeds"/*
