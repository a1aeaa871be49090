# Shared by the fuzz scripts, sourced with their arguments: [rounds] [seconds] (defaults 200000
# and 600; the first reached ends a run). The targets are libFuzzer targets, but clang 14 here
# cannot compile them (GCC 12's library offers std::expected only to compilers with full C++20
# concepts), so each is built with g++ and fuzz_driver.cpp, which replays the seeds and then random
# mutations of them, with the address and undefined-behaviour sanitizers. Output: build/fuzz.
fuzz_repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
fuzz_out="$fuzz_repo/build/fuzz"
fuzz_rounds="${1:-200000}"
fuzz_seconds="${2:-600}"

# fuzz_build NAME SOURCE... [-lLIBRARY...]: builds $fuzz_out/NAME.
# stb_image copies zero bytes from a null buffer for an empty IDAT chunk (memcpy(NULL, p, 0)):
# harmless, but it is the one undefined-behaviour check left out here.
fuzz_build() {
  local name="$1"
  shift
  mkdir -p "$fuzz_out"
  g++ -std=c++23 -g -O1 -fsanitize=address,undefined -fno-sanitize=nonnull-attribute -fno-sanitize-recover=undefined \
    -I"$fuzz_repo/src" "$fuzz_repo/tests/fuzz/fuzz_driver.cpp" "$@" -o "$fuzz_out/$name"
}

# fuzz_run NAME SEED_FILE...: the bounded run. Any single allocation above 256 MiB ends it with a
# report: the largest picture the parsers accept (4096 pixels square, 16 bits per channel) needs
# about 128 MiB in one piece, so anything larger is room reserved on a length the input only claims.
fuzz_run() {
  local name="$1"
  shift
  ASAN_OPTIONS="max_allocation_size_mb=256:allocator_may_return_null=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}" \
    "$fuzz_out/$name" "$fuzz_rounds" "$fuzz_seconds" "$@"
}
