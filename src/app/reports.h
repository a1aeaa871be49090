#pragma once
// The risk notice, the diagnostic text and failure reports, and the form post that carries
// reports to the maker's report server. Reports are best-effort: their failures end on
// standard error, never on the page.
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace tessaro::app {

using FormPairs = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::string_view kReportPath = "/api/log/report";
inline constexpr std::string_view kRiskAckAction = "风险告知确认";
inline constexpr std::string_view kReportStderrTag = "[诊断上报] 失败：";

// application/x-www-form-urlencoded as the WHATWG URL standard serialises it.
std::string encode_form(const FormPairs& pairs);

// device_key, device_name, platform, app_version.
FormPairs device_fields(const std::string& device_key);
// The opaque device key: a keyed hash of the machine's own identifier, never the identifier itself.
std::string device_key_from_machine_id(std::string_view machine_id);

struct ApiEnvelope {
    std::int32_t code = 0;
    std::string msg;
    std::optional<nlohmann::json> data;  // a JSON null counts as absent
};
Result<ApiEnvelope> read_api_envelope(std::string_view body);

// The error text as the diagnostic shows it: trimmed, the HOME folder written as "~".
std::string fold_error_text(std::string_view error, const std::optional<std::string>& home);
std::string format_diagnostic_report(std::string_view version, std::string_view now, std::string_view action,
                                     std::string_view error);
std::string risk_ack_text(std::string_view now, std::string_view scene, std::size_t instance_count,
                          std::string_view version);

// How a report reaches the server, and where its failures go: the system's by default,
// replaced by tests.
struct TransportFailure {
    enum class Kind { client, network, timeout } kind = Kind::network;
    std::string text;
};
using FormTransport =
    std::function<std::expected<std::string, TransportFailure>(const std::string& url, const std::string& form_body)>;

struct ReportDeps {
    FormTransport transport;
    std::function<std::optional<std::string>()> device_key;  // nothing: the report is skipped
    std::function<void(std::string_view line)> error_line;
    std::string base;  // the report server's base address
};
ReportDeps system_report_deps();

// The data value of a successful envelope, or the failure text.
Result<nlohmann::json> post_api_form(const FormPairs& pairs, std::string_view path, const ReportDeps& deps);
void send_log_report(std::string action, std::string error, std::string content,
                     const ReportDeps& deps = system_report_deps());

// Page commands.
Result<std::string> risk_notice_status();
// The report of the acknowledgement goes out through deps, detached.
Result<std::string> ack_risk_notice(const std::string& scene, ReportDeps deps = system_report_deps());
std::string collect_diagnostic(const std::string& action, const std::string& error);
void report_failure(std::string action, std::string error, std::string content);

}  // namespace tessaro::app
