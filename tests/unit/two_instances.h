#pragma once
// instances.json with two instances, tq2 "工作" and tq3 "Home", for tests that open them.
#include <string_view>

namespace tessaro::test {

inline constexpr std::string_view kTwoInstancesJson = R"({
  "next_index": 4,
  "instances": [
    {"id": "tq2", "name": "工作", "index": 2, "bundle_id": "win2", "app_path": "", "created_at": "2025-03-07 09:05"},
    {"id": "tq3", "name": "Home", "index": 3, "bundle_id": "win3", "app_path": "", "created_at": "2025-03-07 09:06"}
  ]
})";

}  // namespace tessaro::test
