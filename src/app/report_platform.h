#pragma once
// What reports take from the system: the time text, the machine's identifier, the HTTP client
// and standard error.
#include <optional>
#include <string>
#include <string_view>

#include "app/reports.h"

namespace tessaro::app {

std::string report_time_text();
// The machine's own identifier (Windows: the MachineGuid of the Cryptography key).
std::optional<std::string> machine_identifier();
// A POST of form_body with a whole-request timeout of 10 seconds and no proxy.
FormTransport system_form_transport();
void write_report_error_line(std::string_view line);

}  // namespace tessaro::app
