#include "platform/autostart.h"

namespace quillon::platform {

// The Run key entry comes later; until then the switch says so instead of pretending.
Result<bool> autostart_enabled() { return false; }

Status set_autostart(bool) { return fail("更改开机自启动设置失败: Windows 版尚不支持开机自启动"); }

}  // namespace quillon::platform
