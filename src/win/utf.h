#pragma once
// The conversion lives in core, which every layer may use; the Win32 layer's callers keep their names.
#include "core/utf16.h"

namespace tessaro::win {
using tessaro::narrow;
using tessaro::widen;
}  // namespace tessaro::win
