/*
 * Recognizes a timed-out acquisition by comparing its code with the platform's lock_timeout_error.
 */
#include "core/process_lock.h"

namespace tessaro::fs {

bool lock_timed_out(SysError error) { return error.code == lock_timeout_error().code; }

}  // namespace tessaro::fs
