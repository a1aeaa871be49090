#!/usr/bin/env bash
# Fuzzes the icon parsers that read untrusted bytes (icon group directory, ICO files, bare icon
# resources) with the address and undefined-behaviour sanitizers:
#
#   bash tests/fuzz/run_icon_fuzz.sh [rounds] [seconds]     (defaults 200000 and 600; the first reached ends it)
set -euo pipefail
source "$(dirname "$0")/fuzz_build.sh"
repo="$fuzz_repo"
out="$fuzz_out"

fuzz_build icon_parsers_fuzz "$repo/tests/fuzz/icon_parsers_fuzz.cpp" \
  "$repo/src/icon/icon_resources.cpp" "$repo/src/icon/png_codec.cpp"

# Seeds: the committed pictures and the fake WeChat's icon files, under each target selector
# (first byte), and a group directory followed by a bitmap resource taken from wechat.ico.
mkdir -p "$out/seeds"
rm -f "$out"/seeds/*
for file in "$repo"/tests/fixtures/icons/*.png "$repo"/tests/fixtures/fake_wechat/*.ico; do
  [ -f "$file" ] || continue
  for selector in 0 1 2; do
    { printf "\\x0$selector"; cat "$file"; } >"$out/seeds/$selector-$(basename "$file")"
  done
done
python3 - "$repo/tests/fixtures/fake_wechat/wechat.ico" "$out/seeds" <<'PY'
import struct, sys
ico = open(sys.argv[1], 'rb').read()
count = struct.unpack_from('<H', ico, 4)[0]
for i in range(count):
    w, h, colours, res, planes, bits, size, offset = struct.unpack_from('<BBBBHHII', ico, 6 + 16 * i)
    data = ico[offset:offset + size]
    group = struct.pack('<HHH', 0, 1, 1) + struct.pack('<BBBBHHIH', w, h, colours, res, planes, bits, size, 1)
    open(f'{sys.argv[2]}/group-{i}', 'wb').write(b'\x00' + group + data)
    open(f'{sys.argv[2]}/resource-{i}', 'wb').write(b'\x02' + data)
PY

# Inputs that once found a fault, kept as seeds: a bare PNG resource whose IDAT chunk claims
# 0x7FFFFFFF bytes and holds none (the decoder reserved the claimed length).
printf '\x02\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00\x00\x00\x1f\x15\xc4\x89\x7f\xff\xff\xffIDAT' \
  >"$out/seeds/found-idat-claims-2gib"

fuzz_run icon_parsers_fuzz "$out"/seeds/*
