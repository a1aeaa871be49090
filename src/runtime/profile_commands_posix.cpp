#include "runtime/profile_commands.h"

namespace tessaro::runtime {

// cmd and attrib exist only on Windows.
void run_system_command(const SystemCommand&) {}

}  // namespace tessaro::runtime
