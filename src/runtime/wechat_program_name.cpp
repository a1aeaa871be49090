#include "runtime/wechat_program_name.h"

#include "core/text.h"

namespace tessaro::runtime {
bool is_wechat_program_name(std::string_view file_name) {
    // Comparing byte by byte with ASCII folding only: a non-ASCII byte never matches, so names
    // that merely look alike after Unicode case folding are not taken for WeChat.
    if (file_name.size() != 10) return false;
    for (std::string_view name : kWeChatProgramNames)
        if (equals_ignoring_ascii_case(file_name, name)) return true;
    return false;
}

std::string_view image_file_name(std::string_view image_path) {
    auto slash = image_path.rfind('\\');
    return slash == std::string_view::npos ? image_path : image_path.substr(slash + 1);
}

}  // namespace tessaro::runtime
