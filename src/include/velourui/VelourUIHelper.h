// Static helpers of the library that hold no state of their own: animation
// schedules, bitmaps and images, text measuring and drawing.
#pragma once

#include <cstdint>
#include <vector>

#include <string>

#include "plat/types.h"
#include "velourui/Geometry.h"

namespace plat {
class Color;
class Image;
}  // namespace plat

namespace UI {

class CVelourUIHelper {
public:
    CVelourUIHelper() = delete;

    // ---- Animation schedules: absolute positions, one per timer tick, the
    // last one being the target. ----

    // Sizes of a dialog opening (growing) or closing: steps 1, 2, 3, ...
    // played fast-first when growing and slow-first when shrinking.
    static std::vector<int32_t> GetDialogAnimationSteps(int32_t total, BOOL growing);
    // Positions from "from" to "to"; steps grow by one up to half the wheel
    // step and are played largest first. Empty when from equals to.
    static std::vector<int32_t> GetScrollSteps(int32_t from, int32_t to, int32_t wheelStep);
    // Offsets of a panel sliding away (size down to 0) or in (0 up to size).
    static std::vector<int32_t> GetSlideHideSteps(int32_t size);
    static std::vector<int32_t> GetSlideShowSteps(int32_t size);
    // Positions up to total, each one covering half of the distance left.
    static std::vector<int32_t> GetSwitchAnimationSteps(int32_t total);

    // ---- Colours. ----

    // (299 R + 587 G + 114 B + 500) / 1000 > 128; alpha is ignored.
    static BOOL IsLightColor(const plat::Color& color);

    // ---- Images. ----

    // One frame of the resource image "image\" + id: its width divided by
    // frames (0 meaning the whole width), its full height; (0, 0) for an
    // empty id or an image the resources lack.
    static CSize GetImageFrameSize(const std::wstring& id, uint32_t frames);
};

}  // namespace UI
