#pragma once
// What reports take from the system: the time text, the machine's identifier, the HTTP client
// and standard error.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "app/reports.h"

namespace tessaro::app {

std::string report_time_text();
// The machine's own identifier (Windows: the MachineGuid of the Cryptography key).
std::optional<std::string> machine_identifier();
// A POST of form_body with a whole-request timeout (10 seconds unless a test needs another) and no proxy.
FormTransport system_form_transport(std::chrono::milliseconds limit = std::chrono::seconds(10));
void write_report_error_line(std::string_view line);

}  // namespace tessaro::app
