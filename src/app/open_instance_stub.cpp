// Placeholder until opening lands.
#include "app/open_instance.h"

namespace tessaro::app {

Status open_instance(std::string_view) { return fail("start_instance 这个功能还没有接好，请等下一版"); }
void after_instance_opened(std::string_view, bool) {}

}  // namespace tessaro::app
