// Threads that run on their own: one that ends just as the next one starts never breaks that one.
// Each case runs the probe program, whose own TLS callback holds the first thread's exit while the
// second thread starts; see tests/fixtures/thread_exit_probe.cpp.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "core/sys_error.h"
#include "core/utf16.h"
#include "started_process.h"
#include "win/child_process.h"
#include "wine_paths.h"

namespace tessaro {
namespace {

struct ProbeRun {
    bool ended = false;
    DWORD exit_code = 0;
};

ProbeRun run_probe(const std::string& first_thread) {
    win::ChildSpec plan;
    plan.application = widen(test::built_program("fixtures/thread_exit_probe.exe"));
    plan.command_line = win::command_line_of(narrow(plan.application), {first_thread});
    auto started = win::start_child(plan);
    if (!started) {
        ADD_FAILURE() << "the probe did not start: " << describe(started.error());
        return {};
    }
    test::StartedProgram probe(std::move(started->process));
    ProbeRun run;
    run.ended = WaitForSingleObject(probe.get(), 120'000) == WAIT_OBJECT_0;  // bounded for a hang only
    GetExitCodeProcess(probe.get(), &run.exit_code);
    return run;
}

std::string exit_meaning(DWORD code) {
    switch (code) {
        case 0: return "the second thread finished";
        case 2: return "the second thread did not finish";
        case 3: return "the first thread never reached its exit";
        case 4: return "the probe did not know the case";
        default: return "exit code " + std::to_string(code);
    }
}

TEST(DetachedThread, ASecondThreadFinishesWhileTheFirstOneIsEnding) {
    // How the first thread is started; the second is always started detached from birth.
    for (const char* first_thread : {"detached", "detached-tls", "joined"}) {
        SCOPED_TRACE(first_thread);
        ProbeRun run = run_probe(first_thread);
        ASSERT_TRUE(run.ended) << "the probe hung";
        EXPECT_EQ(exit_meaning(run.exit_code), exit_meaning(0));
    }
}

}  // namespace
}  // namespace tessaro
