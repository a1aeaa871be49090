#pragma once
// The 27 page commands: name, thread, arguments and body.
#include <functional>
#include <nlohmann/json.hpp>
#include <span>
#include <string_view>

#include "app/command_args.h"
#include "app/command_call.h"
#include "core/result.h"

namespace tessaro::app {

enum class CommandThread { main, worker, blocking };

// The body with its arguments already read; on the blocking pool for blocking commands.
using CommandBody = std::function<Result<nlohmann::ordered_json>()>;
// Reads the arguments in table order; the first unreadable one is the reply.
using ReadArgs = Result<CommandBody> (*)(const CommandArgs& args, AppHandle* app);

struct CommandSpec {
    std::string_view name;
    CommandThread thread;
    ReadArgs read;
    std::string_view task_failure;  // blocking commands: the reply when the job ends without a result
};

std::span<const CommandSpec> command_table();
// Exact, case-sensitive, whole-name match.
const CommandSpec* find_command(std::span<const CommandSpec> table, std::string_view name);

}  // namespace tessaro::app
