// A plain driver for LLVMFuzzerTestOneInput where libFuzzer cannot build this code (clang 14
// has no std::expected with GCC 12's library): replays the seed files given on the command
// line, then feeds random mutations of them for a fixed number of rounds. Built with the
// sanitizers, so any out-of-bounds read or undefined behaviour ends the run with a report.
//
//   fuzz_driver ROUNDS SECONDS SEED_FILE...    (stops after ROUNDS mutations or SECONDS, the first reached)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using Bytes = std::vector<std::uint8_t>;

// Values that sit on the edges of the parsers' checks.
constexpr std::uint32_t kInteresting[] = {0, 1, 2, 3, 4, 6, 8, 14, 16, 20, 22, 24, 32, 40, 127, 128, 255, 256,
                                          1024, 1025, 4096, 0x7FFF, 0x8000, 0xFFFF, 0x10000, 0x7FFFFFFF,
                                          0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};

Bytes mutate(const Bytes& seed, const std::vector<Bytes>& seeds, std::mt19937_64& rng) {
    Bytes b = seed;
    auto pick = [&](std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng() % n); };
    int steps = 1 + static_cast<int>(rng() % 4);
    for (int s = 0; s < steps; ++s) {
        switch (rng() % 7) {
            case 0:  // flip a bit
                if (!b.empty()) b[pick(b.size())] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
                break;
            case 1:  // set a byte
                if (!b.empty()) b[pick(b.size())] = static_cast<std::uint8_t>(rng());
                break;
            case 2: {  // write an interesting little-endian value
                if (b.size() < 4) break;
                std::uint32_t v = kInteresting[pick(std::size(kInteresting))];
                std::size_t at = pick(b.size() - 3);
                int width = 1 << (rng() % 3);
                for (int i = 0; i < width && at + i < b.size(); ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
                break;
            }
            case 3:  // cut the end off
                if (!b.empty()) b.resize(pick(b.size()));
                break;
            case 4: {  // erase a range
                if (b.size() < 2) break;
                std::size_t at = pick(b.size());
                std::size_t n = 1 + pick(std::min<std::size_t>(64, b.size() - at));
                b.erase(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
                break;
            }
            case 5: {  // insert random bytes
                std::size_t at = pick(b.size() + 1);
                Bytes extra(1 + pick(32));
                for (auto& x : extra) x = static_cast<std::uint8_t>(rng());
                b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), extra.begin(), extra.end());
                break;
            }
            default: {  // splice with another seed
                const Bytes& other = seeds[pick(seeds.size())];
                if (other.empty()) break;
                std::size_t from = pick(other.size());
                b.resize(pick(b.size() + 1));
                b.insert(b.end(), other.begin() + static_cast<std::ptrdiff_t>(from), other.end());
                break;
            }
        }
    }
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s ROUNDS SECONDS SEED_FILE...\n", argv[0]);
        return 2;
    }
    long rounds = std::strtol(argv[1], nullptr, 10);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::strtol(argv[2], nullptr, 10));
    std::vector<Bytes> seeds;
    for (int i = 3; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    for (const Bytes& seed : seeds) LLVMFuzzerTestOneInput(seed.data(), seed.size());
    std::mt19937_64 rng(0x7E55A20);
    long round = 0;
    for (; round < rounds; ++round) {
        if (round % 256 == 0 && std::chrono::steady_clock::now() >= deadline) break;
        Bytes input = mutate(seeds[static_cast<std::size_t>(round) % seeds.size()], seeds, rng);
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::string_view name = argv[0];
    name.remove_prefix(name.find_last_of('/') + 1);
    std::printf("%.*s: %zu seeds and %ld mutated inputs, no faults\n", static_cast<int>(name.size()), name.data(),
                seeds.size(), round);
    return 0;
}
