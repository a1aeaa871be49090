/*
 * Replaces a file by writing a sibling temporary, flushing and closing it, then renaming it over
 * the target, so the target holds either the old or the complete new contents. Filesystem calls go
 * through SaveCalls; the system implementation is one static object, so tests can substitute
 * failures and pauses. A process-wide mutex serialises saves, because every save of a given target
 * uses the same temporary name.
 */
#include "core/durable_save.h"

#include <mutex>
#include <thread>

namespace tessaro::fs {
namespace {

class SystemSaveCalls final : public SaveCalls {
public:
    std::expected<std::unique_ptr<WritableFile>, SysError> create(const Path& path) override {
        return create_for_writing(path);
    }
    std::expected<void, SysError> rename_replace(const Path& from, const Path& to) override {
        return fs::rename_replace(from, to);
    }
    std::expected<void, SysError> remove_file(const Path& path) override { return fs::remove_file(path); }
    void pause(std::chrono::milliseconds wait) override { std::this_thread::sleep_for(wait); }
};

// Retries only on errors that means_in_use flags, making up to kRenameRetries further attempts
// with kRenamePause between them. Any other error returns at once.
std::expected<void, SysError> rename_when_free(const Path& from, const Path& to, SaveCalls& calls) {
    auto renamed = calls.rename_replace(from, to);
    for (int retry = 0; retry < kRenameRetries && !renamed && means_in_use(renamed.error()); ++retry) {
        calls.pause(kRenamePause);
        renamed = calls.rename_replace(from, to);
    }
    return renamed;
}

std::expected<void, SysError> write_flushed(WritableFile& file, std::string_view data) {
    if (auto written = file.write(data); !written) return written;
    // Without this the rename can reach the disk before the data: after a power cut the target
    // would then be there at its new length, filled with zeros.
    if (auto flushed = file.flush(); !flushed) return flushed;
    return file.close();
}

}  // namespace

SaveCalls& system_save_calls() {
    static SystemSaveCalls calls;
    return calls;
}

// For example, "store.json" becomes "store.json.tmp" beside it.
Path temporary_file_for(const Path& target) {
    Path temp = target;
    temp += ".tmp";
    return temp;
}

std::expected<void, SysError> save_durably(const Path& target, std::string_view data, SaveCalls& calls) {
    static std::mutex one_save_at_a_time;
    std::lock_guard lock(one_save_at_a_time);
    Path temp = temporary_file_for(target);
    auto file = calls.create(temp);
    if (!file) return std::unexpected(file.error());
    auto written = write_flushed(**file, data);
    // The file object is destroyed before the rename and before any removal, so nothing of this
    // process still holds the temporary.
    file->reset();
    if (written) written = rename_when_free(temp, target, calls);
    if (!written) (void)calls.remove_file(temp);  // best effort; the old target is what matters
    return written;
}

}  // namespace tessaro::fs
