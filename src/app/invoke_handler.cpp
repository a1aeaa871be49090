/*
 * Dispatches a page call to its command: the table entry reads the arguments into a body, the body
 * runs, and its result or error goes back as JSON text through the call's reply channel.
 * Main-thread commands are read and run before dispatch returns. Any other command is moved into a
 * shared CommandCall and read on a spawned task, where worker commands run in place and the rest
 * continue on a blocking task. Each path ends in one reply.
 */
#include "app/invoke_handler.h"

#include <memory>

#include "app/command_table.h"
#include "app/task_runtime.h"

namespace tessaro::app {
namespace {

// A value that cannot be written (invalid UTF-8 in a text) becomes an error reply.
void reply_value(const ReplyChannel& reply, const nlohmann::ordered_json& value) {
    std::string text;
    try {
        text = value.dump();
    } catch (const std::exception& e) {
        // The error text is dumped with the replace handler, so invalid bytes in it become U+FFFD
        // instead of throwing a second time.
        reply(false, nlohmann::json(std::string(e.what())).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        return;
    }
    reply(true, std::move(text));
}

void reply_error(const ReplyChannel& reply, const std::string& text) {
    reply(false, nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void reply_result(const ReplyChannel& reply, const Result<nlohmann::ordered_json>& result) {
    if (result) reply_value(reply, *result);
    else reply_error(reply, result.error());
}

std::string panic_description(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "未知异常";
    }
}

// Runs a body; an exception escaping it is the task ending without a result.
Result<nlohmann::ordered_json> run_guarded(const CommandBody& body, std::string_view failure_text) {
    try {
        return body();
    } catch (...) {
        std::string text(failure_text);
        // Example: a failure text "open failed: {}" and an exception saying "boom" give "open
        // failed: boom". A text with no {} is replaced by the description alone.
        auto at = text.find("{}");
        std::string why = panic_description(std::current_exception());
        if (at != std::string::npos) text.replace(at, 2, why);
        else text = why;
        return fail(std::move(text));
    }
}

void run_worker(const CommandSpec& command, std::shared_ptr<CommandCall> call) {
    auto body = command.read(CommandArgs(command.name, call->args), call->app);
    if (!body) return reply_error(call->reply, body.error());
    if (command.thread == CommandThread::worker) {
        return reply_result(call->reply, run_guarded(*body, "{}"));
    }
    // command is captured by reference, so the table entry must outlive the blocking task; call is
    // shared, so its reply channel lives until the body answers.
    spawn_blocking([&command, call, body = std::move(*body)] {
        reply_result(call->reply, run_guarded(body, command.task_failure));
    });
}

}  // namespace

std::string command_not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

bool invoke_handler(CommandCall& call) { return dispatch_command(command_table(), call); }

bool dispatch_command(std::span<const CommandSpec> table, CommandCall& call) {
    const CommandSpec* command = find_command(table, call.name);
    if (!command) return false;
    if (command->thread == CommandThread::main) {
        auto body = command->read(CommandArgs(command->name, call.args), call.app);
        if (!body) reply_error(call.reply, body.error());
        else reply_result(call.reply, run_guarded(*body, "{}"));
        return true;
    }
    // Moved into shared ownership so the task can outlive this handler; the caller's call is left
    // moved-from.
    auto owned = std::make_shared<CommandCall>(std::move(call));
    spawn_task([command, owned] { run_worker(*command, owned); });
    return true;
}

}  // namespace tessaro::app
