// Placeholder until the launcher lands.
#include "runtime/launch.h"

namespace tessaro::runtime {

Status launch_instance(std::string_view, std::string_view, const fs::Path&) {
    return fail("打开分身这个功能还没有接好，请等下一版");
}

void join_notice_threads() {}

}  // namespace tessaro::runtime
