/*
 * Builds the fixed table of page commands. Each entry pairs a name and a thread with a reader that
 * takes its arguments out of a CommandArgs and returns a CommandBody closure holding copies of
 * them. If an argument cannot be read, the reader's error is the reply and no body is made. Bodies
 * call operations from other modules and turn their Status or Result into ordered JSON through the
 * small helpers here. Commands this edition does not carry out still read their arguments, then
 * hand back a body that fails with a fixed text. command_table exposes the array, and find_command
 * looks a name up in it.
 */
#include "app/command_table.h"

#include <algorithm>

#include "app/color_commands.h"
#include "app/dev_window_space.h"
#include "app/fixed_texts.h"
#include "app/instance_operations.h"
#include "app/instance_view.h"
#include "app/open_instance.h"
#include "app/reports.h"
#include "icon/icon_preview.h"
#include "runtime/settings_file.h"
#include "runtime/stop_instance.h"
#include "runtime/wechat_discovery.h"

namespace tessaro::app {
namespace {

using json = nlohmann::ordered_json;

// The value is moved into the closure once, and each run of the body returns a copy of it. The two
// permission-guide commands use this to answer with a fixed string.
CommandBody reply_with(json value) {
    return [value = std::move(value)]() -> Result<json> { return value; };
}

// Only the string_view is captured, not a copy of the text, so the viewed characters must outlive
// the body. Every caller here passes one of the constexpr texts from fixed_texts.h.
CommandBody fail_with_text(std::string_view text) {
    return [text]() -> Result<json> { return fail(std::string(text)); };
}

// Commands whose success reply is null.
Result<json> null_on_success(Status status) {
    // An error passes through unchanged, and success becomes JSON null. For example, a successful
    // stop_instance replies null.
    if (!status) return fail(std::move(status.error()));
    return json(nullptr);
}

// Works for any T that ordered_json can be built from. On failure the error text is passed on as
// it is.
template <class T>
Result<json> to_json_result(Result<T> result) {
    if (!result) return fail(std::move(result.error()));
    return json(std::move(*result));
}

// Records of instances go to the page as their camelCase objects.
template <class T>
Result<json> view_result(Result<T> result) {
    // Unlike to_json_result, this calls the project's to_json overload rather than ordered_json's
    // own conversion.
    if (!result) return fail(std::move(result.error()));
    return to_json(*result);
}

// Each reader takes the arguments in table order; `TRY` stops at the first failure.
#define TRY(var, expr)                                  \
    auto var = (expr);                                  \
    if (!var) return std::unexpected(std::move(var.error()))

// find_command returns the first entry with a matching name, so names must stay unique. Only
// blocking commands set task_failure, a format text with one {} placeholder; every other command
// leaves it empty.
const CommandSpec kCommands[] = {
    {"list_colors", CommandThread::main,
     [](const CommandArgs&, AppHandle*) -> Result<CommandBody> {
         // list_colors() is returned directly as the body's Result<json>, with no conversion
         // helper.
         return CommandBody([]() -> Result<json> { return list_colors(); });
     }, {}},
    {"list_custom_colors", CommandThread::main,
     [](const CommandArgs&, AppHandle*) -> Result<CommandBody> {
         return CommandBody([]() { return to_json_result(list_custom_colors()); });
     }, {}},
    {"add_custom_color", CommandThread::main,
     [](const CommandArgs& a, AppHandle*) -> Result<CommandBody> {
         TRY(color, a.text("color"));
         // Bodies capture copies of the values they read and never the CommandArgs. Its args_ is
         // only a reference to the call's JSON, which need not exist when the body runs later.
         return CommandBody([color = *color]() { return to_json_result(add_custom_color(color)); });
     }, {}},
    {"get_env_status", CommandThread::main,
     [](const CommandArgs&, AppHandle*) -> Result<CommandBody> {
         return CommandBody([]() -> Result<json> { return to_json(get_env_status()); });
     }, {}},
    {"list_instances", CommandThread::main,
     [](const CommandArgs&, AppHandle*) -> Result<CommandBody> {
         return CommandBody([]() { return view_result(list_instances()); });
     }, {}},
    {"stop_instance", CommandThread::main,
     [](const CommandArgs& a, AppHandle*) -> Result<CommandBody> {
         TRY(id, a.text("id"));
         return CommandBody([id = *id]() { return null_on_success(runtime::stop_instance(id)); });
     }, {}},
    {"delete_instance", CommandThread::main,
     [](const CommandArgs& a, AppHandle*) -> Result<CommandBody> {
         TRY(id, a.text("id"));
         // id is read before deleteData, so a call missing both is told about id.
         TRY(delete_data, a.flag("deleteData"));
         return CommandBody([id = *id, delete_data = *delete_data]() {
             return null_on_success(delete_instance(id, delete_data));
         });
     }, {}},
    {"create_shortcut", CommandThread::main,
     [](const CommandArgs& a, AppHandle*) -> Result<CommandBody> {
         TRY(id, a.text("id"));
         return CommandBody([id = *id]() { return null_on_success(create_shortcut_body(id)); });
     }, {}},
    {"set_wechat_path", CommandThread::main,
     [](const CommandArgs& a, AppHandle*) -> Result<CommandBody> {
         TRY(path, a.text("path"));
         return CommandBody([path = *path]() { return null_on_success(runtime::save_wechat_path(path)); });
     }, {}},
    {"risk_notice_status", CommandThread::main,
     [](const CommandArgs&, AppHandle*) -> Result<CommandBody> {
         return CommandBody([]() { return to_json_result(risk_notice_status()); });
     }, {}},
    {"collect_diagnostic", CommandThread::main,
     [](const CommandArgs& a, AppHandle*) -> Result<CommandBody> {
         TRY(action, a.text("action"));
         TRY(error, a.text("error"));
         TRY(id, a.optional_text("id"));  // read for the page's sake; the text does not use it
         // Only action and error reach the body. The id read above affects the reply only when
         // reading it fails.
         return CommandBody([action = *action, error = *error]() -> Result<json> {
             return collect_diagnostic(action, error);
         });
     }, {}},
    {"open_permission_guide", CommandThread::main,
     [](const CommandArgs&, AppHandle*) -> Result<CommandBody> { return reply_with("unavailable"); }, {}},
    {"permission_guide_autostart", CommandThread::main,
     [](const CommandArgs&, AppHandle*) -> Result<CommandBody> { return reply_with("skipped"); }, {}},
    {"open_notification_settings", CommandThread::main,
     [](const CommandArgs&, AppHandle*) -> Result<CommandBody> { return fail_with_text(kWindowsNotYet); }, {}},
    {"open_full_disk_access_settings", CommandThread::main,
     [](const CommandArgs&, AppHandle*) -> Result<CommandBody> { return fail_with_text(kWindowsNotYet); }, {}},
    {"create_instance", CommandThread::blocking,
     [](const CommandArgs& a, AppHandle*) -> Result<CommandBody> {
         // color, badgeLabel and badgeMode may be absent. In create_instance_body a missing color
         // gets a default colour not yet in use, and a missing badgeMode becomes "text" through
         // badge_mode_rule.
         TRY(name, a.text("name"));
         TRY(color, a.optional_text("color"));
         TRY(badge_label, a.optional_text("badgeLabel"));
         TRY(badge_mode, a.optional_text("badgeMode"));
         return CommandBody([name = *name, color = *color, badge_label = *badge_label, badge_mode = *badge_mode]() {
             return view_result(create_instance_body(name, color, badge_label, badge_mode));
         });
     }, "创建任务中断：{}"},
    {"rename_instance", CommandThread::blocking,
     [](const CommandArgs& a, AppHandle*) -> Result<CommandBody> {
         TRY(id, a.text("id"));
         TRY(name, a.text("name"));
         return CommandBody([id = *id, name = *name]() { return view_result(rename_instance_body(id, name)); });
     }, "改名任务中断：{}"},
    {"set_instance_icon", CommandThread::blocking,
     [](const CommandArgs& a, AppHandle*) -> Result<CommandBody> {
         TRY(id, a.text("id"));
         TRY(color, a.text("color"));
         // Here all three icon fields are required text, unlike create_instance, where they may be
         // absent.
         TRY(badge_label, a.text("badgeLabel"));
         TRY(badge_mode, a.text("badgeMode"));
         return CommandBody([id = *id, color = *color, badge_label = *badge_label, badge_mode = *badge_mode]() {
             return view_result(set_instance_icon_body(id, color, badge_label, badge_mode));
         });
     }, "换图标任务中断：{}"},
    {"start_instance", CommandThread::blocking,
     [](const CommandArgs& a, AppHandle*) -> Result<CommandBody> {
         TRY(id, a.text("id"));
         // The body blocks until the start finishes and replies null once it has succeeded.
         return CommandBody([id = *id]() { return null_on_success(start_instance_blocking(id)); });
     }, "打开任务中断：{}"},
    {"rebuild_instance", CommandThread::blocking,
     [](const CommandArgs& a, AppHandle*) -> Result<CommandBody> {
         TRY(id, a.text("id"));  // never looked up: this edition cannot rebuild
         // The failing body is returned only after id has been read, so a missing id gets the
         // argument error instead of the fixed text.
         return fail_with_text(kWindowsNotYet);
     }, "重建任务中断：{}"},
    {"preview_icon", CommandThread::blocking,
     [](const CommandArgs& a, AppHandle*) -> Result<CommandBody> {
         TRY(name, a.text("name"));
         TRY(label, a.text("label"));
         TRY(color, a.text("color"));
         // The size may be absent. icon::preview_size turns the optional count into the size, and
         // this happens in the reader, before the body is captured.
         TRY(size, a.optional_count("size"));
         TRY(badge_mode, a.optional_text("badgeMode"));
         // Read on the worker, before any blocking work: without WeChat no blocking thread is taken.
         TRY(wechat, icon::find_wechat_for_icon(runtime::find_wechat_exe));
         // The WeChat found by the reader is captured along with the arguments, so the body does
         // not search for it again.
         return CommandBody([name = *name, label = *label, color = *color, size = icon::preview_size(*size),
                             badge_mode = *badge_mode, wechat = *wechat]() {
             return to_json_result(icon::preview_icon_blocking(name, label, color, size, badge_mode, wechat));
         });
     }, "生成预览中断：{}"},
    {"report_failure", CommandThread::worker,
     [](const CommandArgs& a, AppHandle*) -> Result<CommandBody> {
         TRY(action, a.text("action"));
         TRY(error, a.text("error"));
         TRY(content, a.text("content"));
         // The lambda is mutable so the captured strings can be moved into report_failure. After
         // one run the captures are left moved-from.
         return CommandBody([action = *action, error = *error, content = *content]() mutable -> Result<json> {
             report_failure(std::move(action), std::move(error), std::move(content));
             // report_failure gives nothing back to check, so once its three texts are read this
             // command always replies null.
             return json(nullptr);
         });
     }, {}},
    {"ack_risk_notice", CommandThread::worker,
     [](const CommandArgs& a, AppHandle*) -> Result<CommandBody> {
         TRY(scene, a.text("scene"));
         return CommandBody([scene = *scene]() { return to_json_result(ack_risk_notice(scene)); });
     }, {}},
    {"notification_status", CommandThread::worker,
     [](const CommandArgs& a, AppHandle*) -> Result<CommandBody> {
         TRY(id, a.text("id"));
         // The id is read and checked but never used. The reply is always the fixed not-yet text.
         return fail_with_text(kWindowsNotYet);
     }, {}},
    {"identify_displays", CommandThread::worker,
     [](const CommandArgs& a, AppHandle*) -> Result<CommandBody> {
         TRY(display_id, a.optional_text("displayId"));
         TRY(label, a.optional_text("label"));
         // Both optional fields are read first, so a badly typed one is reported ahead of the
         // dev-only text.
         return fail_with_text(kIdentifyDevOnly);
     }, {}},
    {"get_dev_window_space", CommandThread::worker,
     [](const CommandArgs&, AppHandle*) -> Result<CommandBody> {
         // load_dev_window_space cannot fail, so this command always replies with the state
         // object.
         return CommandBody([]() -> Result<json> { return to_json(load_dev_window_space()); });
     }, {}},
    {"set_dev_window_space", CommandThread::worker,
     [](const CommandArgs& a, AppHandle*) -> Result<CommandBody> {
         TRY(space_uuid, a.optional_text("spaceUuid"));
         // As with identify_displays, the argument is read only to be checked before the fixed
         // dev-only reply.
         return fail_with_text(kWindowSpaceDevOnly);
     }, {}},
};

#undef TRY

}  // namespace

// The span views the static array, so it stays valid for the whole program.
std::span<const CommandSpec> command_table() { return kCommands; }

const CommandSpec* find_command(std::span<const CommandSpec> table, std::string_view name) {
    // A linear search that compares each entry's name field with ==, which makes the match exact
    // and case-sensitive. The first match wins, and nullptr means the name is unknown.
    auto it = std::ranges::find(table, name, &CommandSpec::name);
    return it == table.end() ? nullptr : &*it;
}

}  // namespace tessaro::app
