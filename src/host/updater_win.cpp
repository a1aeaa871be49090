/*
 * Runs the updater's work on detached threads and lets the page follow it by polling. A check
 * fetches the first configured endpoint's manifest and, when its version is newer, stores it under
 * a numeric rid. download_and_install takes a stored rid, streams the package beside the program
 * while emitting progress events, and hands it, with a minisign check, to the installer. Each job
 * is a Job whose events and final result poll drains. State is shared through a shared_ptr with
 * every running job, so it outlives the Updater while any job runs.
 */
#include "host/updater.h"

#include <windows.h>

#include <fstream>
#include <map>
#include <mutex>

#include "core/detached_thread.h"
#include "host/minisign.h"
#include "host/update_install.h"
#include "host/update_manifest.h"
#include "win/http_client.h"

namespace tessaro::host {

using nlohmann::json;

namespace {

// 1 MiB; the collector's error message repeats this figure, so the two must change together.
constexpr std::size_t kManifestLimit = 1 << 20;

// Shared by the worker thread, which emits events and finally sets result and done, and by poll,
// which drains events; every field is touched only under lock.
struct Job {
    std::mutex lock;
    json events = json::array();
    bool done = false;
    // Replaced before done is set; the null placeholder is never reported, because poll reads
    // result only once done is true.
    Result<json> result = json(nullptr);

    void emit(json event) {
        std::lock_guard g(lock);
        events.push_back(std::move(event));
    }
};

// Only JSON integers count: 3 is accepted, while 3.0, "3", a missing key, or args that is not an
// object give nothing.
std::optional<long long> whole_number(const json& args, const char* key) {
    if (!args.is_object()) return std::nullopt;
    auto it = args.find(key);
    if (it == args.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<long long>();
}

}  // namespace

struct Updater::State {
    app::UpdaterConfig config;
    std::string current_version;
    fs::Path program;
    UpdaterLimits limits;
    InstallDisk disk;

    std::mutex lock;
    // One counter serves both job ids and update rids, so no job id ever equals a rid.
    long long next_id = 1;
    std::map<long long, std::shared_ptr<Job>> jobs;
    std::map<long long, UpdateManifest> updates;
    // Set by download_and_install before its job starts and cleared when that job ends, so this
    // Updater runs at most one install; the lock taken in run_install covers the program folder.
    bool installing = false;

    json start(std::function<Result<json>(Job&)> work) {
        auto job = std::make_shared<Job>();
        long long id;
        {
            std::lock_guard g(lock);
            id = next_id++;
            jobs[id] = job;
        }
        // The thread holds its own shared_ptr to the job, so the job stays alive even after poll
        // erases it from the map.
        start_detached_thread([job, work = std::move(work)] {
            Result<json> result = json(nullptr);
            // An exception from the work becomes a failed result instead of leaving the job never
            // done.
            try {
                result = work(*job);
            } catch (const std::exception& e) {
                result = fail(std::string("update failed: ") + e.what());
            }
            std::lock_guard g(job->lock);
            job->result = std::move(result);
            job->done = true;
        });
        return {{"job", id}};
    }

    Result<json> run_check() {
        if (config.endpoints.empty()) return fail("no update endpoint is configured");
        // Only the first endpoint is tried; any others are not consulted here.
        const std::string& url = config.endpoints.front();
        if (!is_update_address(url)) return fail("the update endpoint is not an https address: " + url);
        win::HttpRequest request;
        request.url = url;
        request.total_timeout = std::chrono::seconds(10);
        request.step_timeout = std::chrono::seconds(10);
        std::string body;
        // The body is capped at kManifestLimit while it arrives; a larger manifest fails with the
        // collector's message.
        auto head =
            win::http_request(request, win::body_collector(body, kManifestLimit, "invalid update manifest: larger than 1 MiB"));
        if (!head) return fail(head.error().text);
        if (head->status != 200)
            return fail("update server answered HTTP " + std::to_string(head->status) + " for " + url);
        auto manifest = read_update_manifest(body);
        if (!manifest) return fail(manifest.error());
        // No newer version is not an error: the job succeeds with null and no rid is stored.
        if (!is_newer_version(manifest->version, current_version)) return json(nullptr);
        json info = {{"version", manifest->version}, {"currentVersion", current_version}, {"body", manifest->notes},
                     {"date", nullptr}};
        // The manifest is kept under its rid for download_and_install and stays there until close
        // erases it.
        std::lock_guard g(lock);
        long long rid = next_id++;
        updates[rid] = std::move(*manifest);
        info["rid"] = rid;
        return info;
    }

    Result<json> run_install(Job& job, const UpdateManifest& update) {
        // One install at a time for the program folder: another window's, whoever runs it, may be
        // using the same package.
        auto lock = lock_installs(program, kInstallLockWait);
        // A lock that timed out means another install holds the folder; any other failure to lock
        // is reported together with the lock file's path.
        if (!lock && fs::lock_timed_out(lock.error())) return fail("an update is already being installed");
        if (!lock)
            return fail("cannot take the update lock " + fs::to_utf8(install_lock_path(program)) + ": " +
                        describe(lock.error()));
        fs::Path partial = update_download_path(program);
        std::expected<void, InstallFailure> result;
        // Exceptions are caught here as well, not only in start, so the partial file is still
        // cleaned up after one.
        try {
            result = download_check_and_install(job, update, partial);
        } catch (const std::exception& e) {
            result = std::unexpected(InstallFailure{std::string("update failed: ") + e.what()});
        }
        if (!result) {
            // A failed package never stays beside the program, unless it is the only whole new one.
            std::error_code ignored;
            if (!result.error().package_kept) std::filesystem::remove(partial, ignored);
            return fail(result.error().text);
        }
        return json(nullptr);
    }

    std::expected<void, InstallFailure> download_check_and_install(Job& job, const UpdateManifest& update,
                                                                   const fs::Path& partial) {
        // The public key is read before anything is downloaded, so a bad key setting fails without
        // any network traffic.
        auto key = read_configured_public_key(config.pubkey);
        if (!key) return std::unexpected(InstallFailure{key.error()});
        if (auto downloaded = download(job, update.url, partial); !downloaded)
            return std::unexpected(InstallFailure{downloaded.error()});
        // The signature check, bound to the manifest's signature text and version, is handed to
        // install_update_package as a callable rather than run here.
        return install_update_package(
            partial, program, [&] { return verify_minisign_file(partial, update.signature, *key, update.version); },
            disk);
    }

    // Streams the package to the file, with the page's start, progress and finish events.
    Status download(Job& job, const std::string& url, const fs::Path& target) {
        // trunc discards whatever an earlier attempt left at this path.
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        if (!out) return fail("cannot write the update package beside the program");
        win::HttpRequest request;
        request.url = url;
        request.step_timeout = std::chrono::seconds(30);
        request.total_timeout = limits.download_deadline;
        auto too_large = [&] {
            return fail("update package refused: larger than " + std::to_string(limits.package_limit) + " bytes");
        };
        std::uint64_t received = 0;
        win::HttpSink sink;
        sink.on_head = [&](const win::HttpHead& head) -> Status {
            if (head.status != 200)
                return fail("update package download answered HTTP " + std::to_string(head.status) + " for " + url);
            // A declared Content-Length over the limit is refused before any body arrives; a
            // missing length is reported to the page as null.
            if (head.content_length && *head.content_length > limits.package_limit) return too_large();
            json length = head.content_length ? json(*head.content_length) : json(nullptr);
            job.emit({{"event", "Started"}, {"data", {{"contentLength", length}}}});
            return {};
        };
        sink.on_data = [&](std::string_view chunk) -> Status {
            received += chunk.size();
            // The running total is checked before each write, so the file never exceeds
            // package_limit even when the server sends no length or a false one. With the default
            // 268,435,456-byte limit, a chunk that brings the total to 268,435,457 is refused
            // unwritten.
            if (received > limits.package_limit) return too_large();
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            if (!out) return fail("cannot write the update package beside the program");
            job.emit({{"event", "Progress"}, {"data", {{"chunkLength", chunk.size()}}}});
            return {};
        };
        auto head = win::http_request(request, sink);
        if (!head) return fail(head.error().text);
        // Closing flushes buffered bytes; checking the stream afterwards catches a write that
        // failed only at flush, before Finished is emitted.
        out.close();
        if (!out) return fail("cannot write the update package beside the program");
        job.emit({{"event", "Finished"}});
        return {};
    }
};

Updater::Updater(app::UpdaterConfig config, std::string current_version, fs::Path program,
                 UpdaterLimits limits, InstallDisk disk)
    : state_(std::make_shared<State>()) {
    state_->limits = limits;
    state_->disk = std::move(disk);
    state_->config = std::move(config);
    state_->current_version = std::move(current_version);
    state_->program = std::move(program);
}

Updater::~Updater() = default;

json Updater::check() {
    // The lambda captures the shared State rather than this, so the job can run on after the
    // Updater is gone.
    return state_->start([state = state_](Job&) { return state->run_check(); });
}

Result<json> Updater::download_and_install(const json& args) {
    auto rid = whole_number(args, "rid");
    if (!rid) return fail("invalid args `rid` for command `download_and_install`");
    UpdateManifest update;
    {
        std::lock_guard g(state_->lock);
        auto it = state_->updates.find(*rid);
        // The manifest is copied while the lock is held, so a close during the install cannot
        // remove it from under the job. The installing flag is set in the same step, so a second
        // call fails at once.
        if (it == state_->updates.end()) return fail("this update is no longer available; check for updates again");
        if (state_->installing) return fail("an update is already being installed");
        state_->installing = true;
        update = it->second;
    }
    return state_->start([state = state_, update](Job& job) {
        // However the install ends, a later one may start.
        struct Ended {
            State& state;
            ~Ended() {
                std::lock_guard g(state.lock);
                state.installing = false;
            }
        } ended{*state};
        return state->run_install(job, update);
    });
}

Result<json> Updater::poll(const json& args) {
    auto id = whole_number(args, "job");
    std::shared_ptr<Job> job;
    {
        std::lock_guard g(state_->lock);
        auto it = id ? state_->jobs.find(*id) : state_->jobs.end();
        if (it == state_->jobs.end()) return fail("no such updater job");
        job = it->second;
    }
    json reply;
    bool done;
    {
        std::lock_guard g(job->lock);
        // Events are moved out rather than copied, so each one is delivered once; a poll while the
        // job runs may return an empty list.
        reply["events"] = std::exchange(job->events, json::array());
        done = job->done;
        reply["done"] = done;
        if (done) {
            reply["ok"] = job->result.has_value();
            if (job->result) reply["value"] = *job->result;
            else reply["error"] = job->result.error();
        }
    }
    // Once an ended job has been reported it is forgotten, and a later poll with the same id
    // answers "no such updater job". The job lock is released before the state lock is taken, so
    // the two locks are never held together here.
    if (done) {
        std::lock_guard g(state_->lock);
        state_->jobs.erase(*id);
    }
    return reply;
}

json Updater::close(const json& args) {
    // A missing, non-integer or unknown rid is ignored; the reply is always null.
    if (auto rid = whole_number(args, "rid")) {
        std::lock_guard g(state_->lock);
        state_->updates.erase(*rid);
    }
    return nullptr;
}

}  // namespace tessaro::host
