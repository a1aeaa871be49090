#include "runtime/wechat_program_name.h"

namespace tessaro::runtime {
namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

}  // namespace

bool is_wechat_program_name(std::string_view file_name) {
    // Comparing byte by byte with ASCII folding only: a non-ASCII byte never matches, so names
    // that merely look alike after Unicode case folding are not taken for WeChat.
    if (file_name.size() != 10) return false;
    for (std::string_view name : kWeChatProgramNames)
        if (equal_ignoring_ascii_case(file_name, name)) return true;
    return false;
}

std::string_view image_file_name(std::string_view image_path) {
    auto slash = image_path.rfind('\\');
    return slash == std::string_view::npos ? image_path : image_path.substr(slash + 1);
}

}  // namespace tessaro::runtime
