#!/usr/bin/env bash
# Fuzzes the icon parsers that read untrusted bytes (icon group directory, ICO files, bare icon
# resources) with the address and undefined-behaviour sanitizers:
#
#   bash tests/fuzz/run_icon_fuzz.sh [rounds] [seconds]     (defaults 200000 and 600; the first reached ends it)
#
# icon_parsers_fuzz.cpp is a libFuzzer target. Clang 14 here cannot compile it (GCC 12's library
# offers std::expected only to compilers with full C++20 concepts), so it is built with g++ and
# fuzz_driver.cpp, which replays the seeds and then random mutations of them. Output: build/fuzz.
set -euo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
out="$repo/build/fuzz"
rounds="${1:-200000}"
seconds="${2:-600}"
mkdir -p "$out/seeds"

# stb_image copies zero bytes from a null buffer for an empty IDAT chunk (memcpy(NULL, p, 0)):
# harmless, but it is the one undefined-behaviour check left out here.
g++ -std=c++23 -g -O1 -fsanitize=address,undefined -fno-sanitize=nonnull-attribute -fno-sanitize-recover=undefined \
  -I"$repo/src" \
  "$repo/tests/fuzz/icon_parsers_fuzz.cpp" "$repo/tests/fuzz/fuzz_driver.cpp" \
  "$repo/src/icon/icon_resources.cpp" "$repo/src/icon/png_codec.cpp" -o "$out/icon_parsers_fuzz"

# Seeds: the committed pictures and the fake WeChat's icon files, under each target selector
# (first byte), and a group directory followed by a bitmap resource taken from wechat.ico.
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

"$out/icon_parsers_fuzz" "$rounds" "$seconds" "$out"/seeds/*
