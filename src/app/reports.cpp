/*
 * Builds and sends the program's reports: form-encoded POSTs carrying device fields, answered by a
 * JSON envelope whose code must be 1. send_log_report derives the device key, adds its own fields
 * to device_fields, and hands them to post_api_form, which sends through the ReportDeps transport
 * and unpacks the envelope. Its failures become error lines, not results. ack_risk_notice records
 * the acknowledgement time in the store under the store lock, then sends its report on a detached
 * task. The text builders depend only on their arguments, the clock and the environment.
 */
#include "app/reports.h"

#include <algorithm>

#include "app/app_config.h"
#include "app/report_platform.h"
#include "app/task_runtime.h"
#include "core/crypto.h"
#include "core/env.h"
#include "core/strict_json.h"
#include "core/text.h"
#include "store/store.h"

namespace tessaro::app {
namespace {

constexpr std::string_view kDefaultDeviceName = "未命名的 Windows 电脑";
// Separates this program's device key from any other use of the machine's identifier.
constexpr std::string_view kDeviceKeyLabel = "Tessaro device key v1";

// Searching resumes just past the inserted text, so a to that contains from cannot loop. An empty
// from would match everywhere and is refused.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    if (from.empty()) return;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// A variable that is set, valid Unicode and not empty. Windows hands invalid UTF-16 over with
// U+FFFD in its place.
std::optional<std::string> usable_env_text(const char* name) {
    auto value = env_var(name);
    // Example: a COMPUTERNAME holding an unpaired surrogate arrives with U+FFFD in it and is
    // treated as unset.
    if (!value || value->empty() || !is_valid_utf8(*value) || value->find("\xEF\xBF\xBD") != std::string::npos)
        return std::nullopt;
    return value;
}

}  // namespace

std::string encode_form(const FormPairs& pairs) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    auto encode = [](std::string& out, std::string_view text) {
        for (unsigned char c : text) {
            // Letters, digits and * - . _ pass through, a space becomes +, and every other byte
            // becomes %XX in upper-case hex. Example: "a b&" gives "a+b%26", and UTF-8 text is
            // escaped byte by byte.
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
                c == '.' || c == '_') {
                out += static_cast<char>(c);
            } else if (c == ' ') {
                out += '+';
            } else {
                out += '%';
                out += kHex[c >> 4];
                out += kHex[c & 15];
            }
        }
    };
    std::string out;
    for (const auto& [name, value] : pairs) {
        if (!out.empty()) out += '&';
        encode(out, name);
        out += '=';
        encode(out, value);
    }
    return out;
}

FormPairs device_fields(const std::string& device_key) {
    std::string name(kDefaultDeviceName);
    if (auto computer = usable_env_text("COMPUTERNAME")) {
        auto trimmed = trim_white_space(*computer);
        // A name of only white space falls back to the default device name.
        if (!trimmed.empty()) name = std::string(trimmed);
    }
    return {{"device_key", device_key}, {"device_name", name}, {"platform", "windows"}, {"app_version", kAppVersion}};
}

std::string device_key_from_machine_id(std::string_view machine_id) {
    std::string id(trim_white_space(machine_id));
    // Trimming and lower-casing first means identifiers that differ only in letter case or
    // surrounding space give the same key.
    std::ranges::transform(id, id.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return crypto::hmac_sha256_hex(kDeviceKeyLabel, id);
}

Result<ApiEnvelope> read_api_envelope(std::string_view body) {
    auto parsed = json::parse_strict(body);
    if (!parsed) return fail(parsed.error());
    auto fields = json::FieldReader::over(*parsed);
    if (!fields) return fail(fields.error());
    ApiEnvelope envelope;
    auto code = fields->required("code");
    if (!code) return fail(code.error());
    const auto& c = **code;
    // Unsigned numbers need only the upper bound, while signed ones need both. Example: 4294967295
    // fails and -1 passes; 1.5 or "1" fail because they are not integers.
    bool fits = c.is_number_unsigned() ? c.get<std::uint64_t>() <= INT32_MAX
                                       : c.is_number_integer() && c.get<std::int64_t>() >= INT32_MIN &&
                                             c.get<std::int64_t>() <= INT32_MAX;
    // A list or map is named, not written out: writing recurses once per level of nesting.
    if (!fits)
        return fail("field `code`: invalid value: " + (c.is_array() ? "a sequence" : c.is_object() ? "a map" : c.dump()) +
                    ", expected i32");
    std::int64_t value = c.is_number_unsigned() ? static_cast<std::int64_t>(c.get<std::uint64_t>()) : c.get<std::int64_t>();
    envelope.code = static_cast<std::int32_t>(value);
    auto msg = fields->optional_string("msg", "");
    if (!msg) return fail(msg.error());
    envelope.msg = std::move(*msg);
    // Moved, not copied: a copy recurses once per level of nesting, and the server decides how deep.
    if (auto data = parsed->find("data"); data != parsed->end() && !data->is_null()) envelope.data = std::move(*data);
    return envelope;
}

std::string fold_error_text(std::string_view error, const std::optional<std::string>& home) {
    std::string text(trim_white_space(error));
    // Without a usable home the error is only trimmed.
    if (!home || home->empty()) return text;
    replace_all(text, *home, "~");
    auto slash = home->rfind('/');
    std::string last = slash == std::string::npos ? *home : home->substr(slash + 1);
    // Example: with home "/home/user" and error " open /home/user/a.txt failed ", the result is
    // "open ~/a.txt failed". The last segment, user, would also fold "/Users/user" into ~.
    if (!last.empty()) replace_all(text, "/Users/" + last, "~");
    return text;
}

std::string format_diagnostic_report(std::string_view version, std::string_view now, std::string_view action,
                                     std::string_view error) {
    std::string text;
    // Each line ends with a newline, so the report ends with one too.
    auto line = [&](std::string_view a, std::string_view b = {}) {
        text += a;
        text += b;
        text += '\n';
    };
    line("【Tessaro 诊断信息】");
    line("时间：", now);
    line("操作：", action);
    line("");
    line("── 错误 ──");
    line(error);
    line("");
    line("── 运行环境 ──");
    line("Tessaro：", version);
    line("系统：", "windows");
    return text;
}

std::string risk_ack_text(std::string_view now, std::string_view scene, std::size_t instance_count,
                          std::string_view version) {
    // Any scene other than "startup" gets the before-first-creation wording.
    std::string scene_text = scene == "startup" ? "升级后首次启动（已有分身的老用户补弹）" : "首次创建分身前";
    const std::string lines[] = {
        "【Tessaro 风险告知确认】",
        "时间：" + std::string(now),
        "场景：" + scene_text,
        "弹出时已有分身：" + std::to_string(instance_count) + " 个",
        "Tessaro：" + std::string(version),
        "",
        "用户已勾选「我已阅读并知晓上述风险，同意由本人自行承担」并点击确认。",
        "告知内容：Tessaro通过复制一份微信、改掉身份标识并重新签名实现多开，微信官方不支持；微信可能判定设备环境异常，"
        "对微信号限制登录、限制社交功能，严重时封号；风险由用户自行承担，Tessaro无法阻止微信的判定，也无法帮忙解除限制。",
    };
    std::string text;
    // Lines are joined with newlines between them and none after the last.
    for (std::size_t i = 0; i < std::size(lines); ++i) {
        if (i) text += '\n';
        text += lines[i];
    }
    return text;
}

ReportDeps system_report_deps() {
    return {
        system_form_transport(),
        []() -> std::optional<std::string> {
            auto id = machine_identifier();
            // A missing or blank identifier gives no key, and send_log_report then sends nothing.
            if (!id || trim_white_space(*id).empty()) return std::nullopt;
            return device_key_from_machine_id(*id);
        },
        write_report_error_line,
        report_base(),
    };
}

Result<nlohmann::json> post_api_form(const FormPairs& pairs, std::string_view path, const ReportDeps& deps) {
    // The URL is base and path joined as they are; no separator is added.
    auto reply = deps.transport(deps.base + std::string(path), encode_form(pairs));
    if (!reply) {
        const auto& why = reply.error();
        // Client failures return without an error line; timeouts and network failures are also
        // written to the error stream.
        if (why.kind == TransportFailure::Kind::client) return fail("初始化网络请求失败：" + why.text);
        deps.error_line("[诊断上报] 请求 " + std::string(path) + " 失败：" + why.text);
        if (why.kind == TransportFailure::Kind::timeout) return fail("连接服务器超时（10 秒），请检查网络后重试");
        return fail("连不上服务器，请检查网络后重试");
    }
    auto envelope = read_api_envelope(*reply);
    if (!envelope) return fail("服务器返回异常：" + envelope.error());
    // Any code other than 1 fails with the server's msg, or a fixed text when msg is empty.
    if (envelope->code != 1) return fail(envelope->msg.empty() ? "服务器报告失败" : envelope->msg);
    if (!envelope->data) return fail("服务器没有返回数据");
    return std::move(*envelope->data);
}

void send_log_report(std::string action, std::string error, std::string content, const ReportDeps& deps) {
    auto key = deps.device_key();
    // No device key means no report at all, and no error line.
    if (!key) return;
    FormPairs pairs = device_fields(*key);
    pairs.emplace_back("action", std::move(action));
    pairs.emplace_back("error", std::move(error));
    pairs.emplace_back("content", std::move(content));
    // A failed post only becomes an error line; callers get nothing back.
    if (auto sent = post_api_form(pairs, kReportPath, deps); !sent)
        deps.error_line(std::string(kReportStderrTag) + sent.error());
}

Result<std::string> risk_notice_status() {
    auto store = store::load_store();
    if (!store) return fail(store.error());
    return store->risk_ack_at;
}

Result<std::string> ack_risk_notice(const std::string& scene, ReportDeps deps) {
    // The time first: PowerShell is slow, and the store stays locked only for its load and save.
    std::string now = report_time_text();
    std::size_t instance_count = 0;
    {
        auto lock = store::lock_store();
        if (!lock) return fail(lock.error());
        auto store = store::load_store();
        if (!store) return fail(store.error());
        store->risk_ack_at = now;
        if (auto saved = store::save_store(*store); !saved) return fail(saved.error());
        // The count comes from the store just saved, under the same lock.
        instance_count = store->instances.size();
    }
    std::string content = risk_ack_text(now, scene, instance_count, kAppVersion);
    // Detached: the page has its answer while the report is still on its way.
    spawn_task([content = std::move(content), deps = std::move(deps)]() mutable {
        send_log_report(std::string(kRiskAckAction), "", std::move(content), deps);
    });
    return now;
}

std::string collect_diagnostic(const std::string& action, const std::string& error) {
    // HOME is folded out of the error only when it is set, valid and not empty.
    return format_diagnostic_report(kAppVersion, report_time_text(), action,
                                    fold_error_text(error, usable_env_text("HOME")));
}

void report_failure(std::string action, std::string error, std::string content) {
    // The report is sent on the caller's thread; nothing here detaches it.
    send_log_report(std::move(action), std::move(error), std::move(content));
}

}  // namespace tessaro::app
