#pragma once
// One page call as the shell hands it to the command layer.
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace tessaro::app {

// The shell's application, as commands see it (the "app" argument).
class AppHandle {
public:
    virtual ~AppHandle() = default;
    virtual std::string version() const = 0;
};

// Takes exactly one reply: ok with the JSON text of the value, or not ok with the JSON text of the error.
using ReplyChannel = std::function<void(bool ok, std::string json_text)>;

struct CommandCall {
    std::string name;
    nlohmann::json args;  // the object the page sent
    AppHandle* app = nullptr;
    ReplyChannel reply;
};

}  // namespace tessaro::app
