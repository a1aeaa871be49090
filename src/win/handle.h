#pragma once
// The handle classes live in core, which every layer may use; the Win32 layer's callers keep their names.
#include "core/win_handle.h"

namespace tessaro::win {
using tessaro::FindHandle;
using tessaro::Handle;
}  // namespace tessaro::win
