#pragma once
// The AppUserModelID step of the shell link writer, apart so it can be checked against a
// recording property store (Wine neither keeps nor saves a shell link's properties).
#include <windows.h>

#include <propsys.h>

#include <string>

namespace tessaro::runtime {

// SetValue of PKEY_AppUserModel_ID as VT_LPWSTR, then Commit; results are not checked.
void set_shortcut_app_id(IPropertyStore& store, const std::wstring& app_id);

}  // namespace tessaro::runtime
