#pragma once
// The filling of a shell link, apart so it can be checked against a recording link and property
// store (Wine neither keeps nor saves a shell link's properties).
#include <windows.h>

#include <propsys.h>
#include <shobjidl.h>

#include <string>

namespace tessaro::runtime {

struct ShellLinkSpec;

// Path, arguments, working folder, description and icon in that order, then the AppUserModelID
// through the link's property store when it has one; results are not checked.
void fill_shell_link(IShellLinkW& link, const ShellLinkSpec& plan);

// SetValue of PKEY_AppUserModel_ID as VT_LPWSTR, then Commit; results are not checked.
void set_shortcut_app_id(IPropertyStore& store, const std::wstring& app_id);

}  // namespace tessaro::runtime
