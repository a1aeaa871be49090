// Verifying a 50 MB update package: speed, and how much memory the check adds at its peak.
// The key pair and signature are made for the run with Debian's minisign and thrown away.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "host/minisign.h"
#include "percentiles.h"

using namespace tessaro;

namespace {

long status_kb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + std::string(field).size(), nullptr, 10);
    return -1;
}

std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

int main() {
    auto dir = std::filesystem::temp_directory_path() / ("tessaro-verify-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto package = dir / "tessaro.exe";
    {
        std::ofstream out(package, std::ios::binary);
        std::vector<char> block(1 << 20);
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 2654435761u) >> 13);
        for (int mb = 0; mb < 50; ++mb) {
            block[0] = static_cast<char>(mb);
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    std::string cd = "cd '" + dir.string() + "' && ";
    if (std::system((cd + "minisign -G -W -p key.pub -s key.sec >/dev/null && "
                          "minisign -S -s key.sec -m tessaro.exe -t 'tessaro 0.4.17 file:tessaro.exe' >/dev/null </dev/null")
                        .c_str()) != 0) {
        std::fprintf(stderr, "minisign could not make the bench's key and signature\n");
        return 1;
    }
    auto key = host::read_minisign_public_key(read_text(dir / "key.pub"));
    std::string signature = read_text(dir / "tessaro.exe.minisig");
    if (!key || !host::verify_minisign_file(package, signature, *key, "0.4.17")) return 1;  // warms the page cache too

    // Peak resident memory while verifying, over the resident memory before it.
    long before = status_kb("VmRSS:");
    { std::ofstream("/proc/self/clear_refs") << "5"; }  // resets the peak to the current figure
    auto start = std::chrono::steady_clock::now();
    bool ok = host::verify_minisign_file(package, signature, *key, "0.4.17").has_value();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    long peak = status_kb("VmHWM:");
    std::printf("%-40s %8.0f MB/s (one pass %.0f ms)   peak memory added %ld KB%s\n",
                "verify 50 MB package (BLAKE2b+Ed25519)", 50 / seconds * 1.048576, seconds * 1000, peak - before,
                ok ? "" : "   FAILED");
    bench::report("verify 50 MB package", 10,
                  [&] { (void)host::verify_minisign_file(package, signature, *key, "0.4.17"); });
    std::filesystem::remove_all(dir);
}
