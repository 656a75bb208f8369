/*
 * Turns colour-manager colours into packed 0xAARRGGBB numbers, and reads the "WindowAlpha"
 * application setting as an opacity byte.
 */
#include "common/ColorBridge.h"

#include <algorithm>

#include "velourui/ColorManager.h"
#include "velourui/ConfigManager.h"

namespace UI::detail {

uint32_t GetColorArgb(const std::wstring& id) {
    const plat::Color c = CColorManager::GetInstance()->GetColor(id);
    return uint32_t{c.GetA()} << 24 | uint32_t{c.GetR()} << 16 | uint32_t{c.GetG()} << 8 | c.GetB();
}

BYTE GetWindowAlphaSetting() {
    uint32_t alpha = 255;
    CConfigManager::GetInstance()->GetAppConfig(L"WindowAlpha", alpha);
    // A missing setting stays at 255. A value of 100 becomes 155, and a value of 300 becomes 255.
    return static_cast<BYTE>(std::clamp<uint32_t>(alpha, 155, 255));
}

}  // namespace UI::detail
