/*
 * Off Windows the icon cannot be read, so extraction always fails.
 */
#include "icon/wechat_icon.h"

namespace tessaro::icon {

Status extract_wechat_icon(const fs::Path&, const fs::Path&) { return fail("读不到微信程序里的图标"); }

}  // namespace tessaro::icon
