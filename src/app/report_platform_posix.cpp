/*
 * Gives reports the local time, the machine identifier and a transport that always fails, on
 * non-Windows builds.
 */
#include "app/report_platform.h"

#include <ctime>
#include <fstream>
#include <iostream>

namespace tessaro::app {

std::string report_time_text() {
    std::time_t t = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&t, &local)) return "未知时间";
    char text[32];
    // The 16-character "YYYY-MM-DD HH:MM" form fits the 32-byte buffer.
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

std::optional<std::string> machine_identifier() {
    std::ifstream in("/etc/machine-id");
    std::string id;
    // Only the first line is read. An empty first line comes back as empty text, which the
    // device-key code trims and rejects.
    if (!std::getline(in, id)) return std::nullopt;
    return id;
}

// The native build serves the portable tests only; reports go out from the Windows program.
FormTransport system_form_transport(std::chrono::milliseconds) {
    return [](const std::string&, const std::string&) -> std::expected<std::string, TransportFailure> {
        return std::unexpected(TransportFailure{TransportFailure::Kind::client, "no HTTP client in this build"});
    };
}

void write_report_error_line(std::string_view line) { std::cerr << line << '\n' << std::flush; }

}  // namespace tessaro::app
