/*
 * Judges a colour light when its rounded weighted brightness exceeds 128.
 */
#include "plat/color.h"
#include "velourui/VelourUIHelper.h"

namespace UI {

BOOL CVelourUIHelper::IsLightColor(const plat::Color& color) {
    return (299 * color.GetR() + 587 * color.GetG() + 114 * color.GetB() + 500) / 1000 > 128;
}

}  // namespace UI
