/*
 * Collects install folders from the registry. Each row of kWeChatRegistryRows is read under its
 * root and with its access mask. Each text that registry_candidate accepts becomes a path, in row
 * order.
 */
#include <windows.h>

#include "runtime/wechat_discovery.h"
#include "win/registry.h"

namespace tessaro::runtime {

std::vector<fs::Path> registry_install_folders() {
    std::vector<fs::Path> folders;
    for (const RegistryRow& row : kWeChatRegistryRows) {
        HKEY root = row.root == RegistryRoot::local_machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
        auto text = win::read_registry_text(root, std::string(row.key_path), std::string(row.value_name),
                                            static_cast<REGSAM>(row.access));
        if (!text) continue;
        if (auto folder = registry_candidate(*text)) folders.push_back(fs::from_utf8(*folder));
    }
    return folders;
}

}  // namespace tessaro::runtime
