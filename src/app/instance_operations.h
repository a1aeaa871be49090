#pragma once
// The four operations that change instances. Each checks, loads the store, changes its copy, does
// what lies outside the store and saves, in an order chosen so that a failing step leaves behind
// only what the user's message says.
#include <optional>
#include <string>
#include <string_view>

#include "app/instance_services.h"
#include "app/instance_view.h"
#include "core/result.h"

namespace tessaro::app {

inline constexpr std::string_view kNoWechatForCreate =
    "没有找到官方微信，请先在主界面手动选择 Weixin.exe，或去微信官网下载安装";
inline constexpr std::string_view kDuplicateName = "已经有同名分身了，换个名字";

// "none" exactly gives "none"; any other text, and none at all, gives "text".
std::string badge_mode_rule(const std::optional<std::string>& mode);

Result<InstanceView> create_instance_body(std::string_view name, const std::optional<std::string>& color,
                                          const std::optional<std::string>& badge_label,
                                          const std::optional<std::string>& badge_mode,
                                          const InstanceServices& services = system_services());

Result<InstanceView> rename_instance_body(std::string_view id, std::string_view name,
                                          const InstanceServices& services = system_services());

Result<InstanceView> set_instance_icon_body(std::string_view id, std::string_view color, std::string_view badge_label,
                                            std::string_view badge_mode,
                                            const InstanceServices& services = system_services());

// Under the instance's profile lock from start to end: stops the instance's WeChat, removes the
// record, then its traces; its profile folder (login and chat data) only when delete_data is set.
Status delete_instance(std::string_view id, bool delete_data, const InstanceServices& services = system_services());

}  // namespace tessaro::app
