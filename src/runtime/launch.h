#pragma once
// Launching an instance's WeChat with its own profile, or bringing its running window forward.
#include <string_view>

#include "core/fs.h"
#include "core/result.h"

namespace tessaro::runtime {

// Starts or focuses the instance's WeChat; blocks while it waits for the first window.
Status launch_instance(std::string_view id, std::string_view name, const fs::Path& exe);

// Waits for every notice box that launches of this process opened.
void join_notice_threads();

}  // namespace tessaro::runtime
