/*
 * Turns a distance into the positions an animation passes through, one per frame. Dialog and
 * switch steps run between 0 and a total, scroll steps between two positions, and slide steps
 * between a size and 0. Step sizes grow or halve, so the motion speeds up or eases out, and 64-bit
 * sums keep large distances from overflowing.
 */
#include <algorithm>
#include <cstdlib>

#include "plat/debug.h"
#include "velourui/VelourUIHelper.h"

namespace UI {

// Total 10 gives sizes 1, 2, 3, 4: growing yields positions 4, 7, 9, 10 and shrinking yields 9, 7,
// 4, 0. Total 0 yields just 0.
std::vector<int32_t> CVelourUIHelper::GetDialogAnimationSteps(int32_t total, BOOL growing) {
    // Sizes 1, 2, 3, ... and the remainder; they add up to total.
    std::vector<int32_t> sizes;
    int64_t sum = 0;
    int64_t step = 1;
    while (sum + step < total) {
        sizes.push_back(static_cast<int32_t>(step));
        sum += step;
        ++step;
    }
    sizes.push_back(static_cast<int32_t>(total - sum));

    std::vector<int32_t> positions;
    positions.reserve(sizes.size());
    if (growing) {
        int64_t position = 0;
        for (auto it = sizes.rbegin(); it != sizes.rend(); ++it) {
            position += *it;
            positions.push_back(static_cast<int32_t>(position));
        }
    } else {
        int64_t position = total;
        for (int32_t size : sizes) {
            position -= size;
            positions.push_back(static_cast<int32_t>(position));
        }
    }
    return positions;
}

// Sizes grow by 1 up to half the wheel step and are then applied in reverse: 0 to 10 with wheel
// step 6 gives sizes 1, 2, 3, 3, 1 and positions 1, 4, 7, 9, 10. Equal ends give no positions.
std::vector<int32_t> CVelourUIHelper::GetScrollSteps(int32_t from, int32_t to, int32_t wheelStep) {
    // 64-bit: the distance between two 32-bit positions can exceed INT32_MAX.
    const int64_t cap = wheelStep / 2;
    int64_t remaining = std::llabs(static_cast<int64_t>(to) - from);
    int64_t step = 1;
    std::vector<int64_t> sizes;
    while (remaining > 0) {
        if (step >= remaining) step = remaining;
        sizes.push_back(step);
        remaining -= step;
        if (step < cap) ++step;
    }

    std::vector<int32_t> positions;
    positions.reserve(sizes.size());
    int64_t position = from;
    for (auto it = sizes.rbegin(); it != sizes.rend(); ++it) {
        position += to < from ? -*it : *it;
        positions.push_back(static_cast<int32_t>(position));
    }
    return positions;
}

// Size 20 gives 20, 17, 11, 2 and the closing 0; size 3 gives 3, 0, 0.
std::vector<int32_t> CVelourUIHelper::GetSlideHideSteps(int32_t size) {
    std::vector<int32_t> positions;
    int64_t value = size;
    int64_t step = 0;
    while (value >= 0) {
        positions.push_back(static_cast<int32_t>(value));
        step += 3;
        value -= step;
    }
    positions.push_back(0);
    return positions;
}

std::vector<int32_t> CVelourUIHelper::GetSlideShowSteps(int32_t size) {
    std::vector<int32_t> positions = GetSlideHideSteps(size);
    std::reverse(positions.begin(), positions.end());
    return positions;
}

// Total 10 halves to 5, 2, 1, and the first is raised by the leftover 2, giving positions 7, 9,
// 10.
std::vector<int32_t> CVelourUIHelper::GetSwitchAnimationSteps(int32_t total) {
    // Halving never reaches 1 below 2 (a view 0 or 1 pixel wide): jump there.
    if (total < 2) return {total};

    std::vector<int32_t> sizes;
    int32_t value = total;
    int64_t sum = 0;
    do {
        value /= 2;
        sizes.push_back(value);
        sum += value;
    } while (value != 1);
    sizes.front() += static_cast<int32_t>(total - sum);

    std::vector<int32_t> positions;
    positions.reserve(sizes.size());
    int64_t position = 0;
    for (int32_t size : sizes) {
        position += size;
        positions.push_back(static_cast<int32_t>(position));
    }
    VELOUR_ASSERT(position == total);
    return positions;
}

}  // namespace UI
