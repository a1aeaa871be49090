/*
 * Windows sources for reports: the time text from now_text, MachineGuid from the registry, an HTTP
 * POST through the program's client, and standard error lines.
 */
#include "app/report_platform.h"

#include <windows.h>

#include "app/now_text.h"
#include "win/http_client.h"
#include "win/registry.h"
#include "win/std_streams.h"

namespace tessaro::app {

std::string report_time_text() { return now_text(); }

std::optional<std::string> machine_identifier() {
    // KEY_WOW64_64KEY reads the 64-bit registry view, so a 32-bit build sees the same value.
    return win::read_registry_text(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Cryptography", "MachineGuid",
                                   KEY_QUERY_VALUE | KEY_WOW64_64KEY);
}

FormTransport system_form_transport(std::chrono::milliseconds limit) {
    return [limit](const std::string& url, const std::string& form_body) -> std::expected<std::string, TransportFailure> {
        win::HttpRequest request;
        request.method = "POST";
        request.url = url;
        request.content_type = "application/x-www-form-urlencoded";
        request.body = form_body;
        request.total_timeout = limit;
        // The same limit bounds the whole request and each step.
        request.step_timeout = limit;
        std::string reply;
        constexpr std::size_t kReplyLimit = 1 << 20;  // an envelope is small; anything larger is not one
        // The reply body is gathered into reply, capped at 1 << 20 = 1,048,576 bytes.
        auto head = win::http_request(request, win::body_collector(reply, kReplyLimit, "the reply is larger than 1 MiB"));
        if (!head) {
            using Kind = TransportFailure::Kind;
            const auto& why = head.error();
            // Setup failures map to client and timeouts to timeout; any other kind maps to
            // network. post_api_form words its message by this kind.
            Kind kind = why.kind == win::HttpFailureKind::setup     ? Kind::client
                        : why.kind == win::HttpFailureKind::timeout ? Kind::timeout
                                                                    : Kind::network;
            return std::unexpected(TransportFailure{kind, why.text});
        }
        return reply;
    };
}

void write_report_error_line(std::string_view line) { win::write_stderr_line(line); }

}  // namespace tessaro::app
