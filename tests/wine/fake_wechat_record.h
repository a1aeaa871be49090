#pragma once
// The fake WeChat's record file (FAKE_WECHAT_RECORD), as tests read it.
#include <map>
#include <string>

#include "core/fs.h"

namespace tessaro::test {

// Its NAME=value lines, the first of each name. The fake appends lines while it runs: a last line
// without its line end is still being written and is not read.
inline std::map<std::string, std::string> read_fake_record(const fs::Path& file) {
    std::map<std::string, std::string> fields;
    std::string text = fs::read_all(file).value_or("");
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        std::string line = text.substr(at, end - at);
        if (size_t eq = line.find('='); eq != std::string::npos) fields.emplace(line.substr(0, eq), line.substr(eq + 1));
    }
    return fields;
}

}  // namespace tessaro::test
