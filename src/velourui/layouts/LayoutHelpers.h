// Small arithmetic shared by the layout containers.
#pragma once

#include "velourui/Geometry.h"
#include "velourui/Types.h"

#include <algorithm>
#include <cstdint>

namespace UI::layout_detail {

// Narrows a wide intermediate back to a coordinate.
inline int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The cell a child receives once its own margins are taken off.
inline CRect ShrinkByMargin(const CRect& cell, const LayoutMargin& margin) {
    return CRect(Clamp32(int64_t{cell.left} + margin.left), Clamp32(int64_t{cell.top} + margin.top),
                 Clamp32(int64_t{cell.right} - margin.right), Clamp32(int64_t{cell.bottom} - margin.bottom));
}

// Centring halves toward zero.
inline int32_t Centre(int64_t low, int64_t high, int64_t size) { return Clamp32((low + high - size) / 2); }

}  // namespace UI::layout_detail

namespace UI {
class CVelourView;
}

namespace UI::layout_detail {

// Cuts the rectangle along one axis into cells in proportion to the
// children's layout widths (horizontal) or heights; the last child takes
// what rounding leaves. Hidden children weigh like the others.
void ArrangeByWeight(CVelourView* layout, const CRect& rect, bool horizontal);

}  // namespace UI::layout_detail
