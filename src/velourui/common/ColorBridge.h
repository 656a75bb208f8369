// Colour lookups for code built on the image layer, whose colour type is not
// the attribute parsers' one yet: colours cross as 0xAARRGGBB numbers.
#pragma once

#include <cstdint>
#include <string>

#include "plat/types.h"

namespace UI::detail {

// CColorManager::GetColor of the id.
uint32_t GetColorArgb(const std::wstring& id);
// The window opacity setting ("WindowAlpha"), 155 to 255.
BYTE GetWindowAlphaSetting();

}  // namespace UI::detail
