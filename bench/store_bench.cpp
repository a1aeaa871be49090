// Loading and saving an instance store of 100 instances; writing a hand-edited process map of
// 100,000 entries.
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "runtime/process_map.h"
#include "store/store.h"
#include "percentiles.h"

using namespace tessaro;

int main() {
    auto dir = std::filesystem::temp_directory_path() / ("tessaro-store-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ::setenv("APPDATA", dir.c_str(), 1);

    store::InstanceStore store;
    for (std::uint32_t i = 2; i < 102; ++i) {
        store::Instance instance;
        instance.index = i;
        instance.id = "tq" + std::to_string(i);
        instance.bundle_id = "win" + std::to_string(i);
        instance.name = "工作号 " + std::to_string(i);
        instance.created_at = "2025-03-07 09:05";
        instance.color = i % 3 ? "green" : "#12AB34";
        instance.badge_label = i % 2 ? "工作" : "";
        store.instances.push_back(instance);
    }
    store.next_index = 102;
    store.custom_colors = {"#112233", "#445566"};
    if (!store::save_store(store)) return 1;

    bench::report("store::save_store (100 instances)", 2000, [&] { (void)store::save_store(store); });
    bench::report("store::load_store (100 instances)", 2000, [&] { (void)store::load_store(); });

    // The process map is rewritten under its lock: its text must stay linear in the entries.
    runtime::PidMap pids;
    for (std::uint32_t i = 0; i < 100'000; ++i) pids.emplace("tq" + std::to_string(i), 10'000 + i);
    bench::report("pid_map_text (100,000 entries)", 20, [&] { (void)runtime::pid_map_text(pids); });
    std::filesystem::remove_all(dir);
}
