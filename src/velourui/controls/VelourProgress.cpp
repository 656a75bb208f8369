/*
 * Draws a progress bar from one image: frame 0 stretched over the whole rect as the track, then
 * frame 1 over a left part whose width is proportional to Pos out of Range. Pos and Range are
 * unsigned 64-bit, and SetPos keeps Pos at or below Range.
 */
#include "velourui/VelourProgress.h"

#include "plat/debug.h"
#include "velourui/AutoRun.h"
#include "velourui/PaintHelper.h"
#include "velourui/VelourFactory.h"
#include "velourui/VelourUI.h"
#include "velourui/XMLNode.h"

namespace UI {

namespace {
void RegisterProgress() { CVelourFactory::GetInstance()->Register("CVelourProgress", &CVelourProgress::Create); }
const CAutoRun s_register(&RegisterProgress);
}  // namespace

CVelourProgress::CVelourProgress(CVelourView* parent) : CVelourView(parent) {}

CVelourView* CVelourProgress::Create(CVelourView* parent) { return new CVelourProgress(parent); }

std::wstring CVelourProgress::GetClassNameW() const { return L"CVelourProgress"; }

// Range is read before Pos, so the position from the same node is clamped against the new range.
void CVelourProgress::InitAttribute(const CXMLNode& node) {
    std::wstring value;
    if (node.GetAttribute(L"Range", value))
        SetRange(static_cast<uint64_t>(VelourUI::StringToInt64(value)));
    if (node.GetAttribute(L"Pos", value))
        SetPos(static_cast<uint64_t>(VelourUI::StringToInt64(value)));
    CVelourView::InitAttribute(node);
}

void CVelourProgress::SetPos(uint64_t pos) {
    if (pos > m_nRange) {
        VELOUR_ASSERT(!"progress position above the range");
        pos = m_nRange;
    }
    m_nPos = pos;
}

void CVelourProgress::DrawForeground(HDC hdc) {
    const CRect rect = GetRect();
    const std::wstring image = GetImage();
    CPaintHelper::DrawImage(hdc, rect, image, 0, FALSE, FALSE);
    // Nothing is filled at position 0, at range 0 (which also avoids dividing by zero), or without
    // an image.
    if (m_nPos == 0 || m_nRange == 0 || image.empty())
        return;
    const uint64_t width = rect.Width() > 0 ? static_cast<uint64_t>(rect.Width()) : 0;
    // 128 bits: width x Pos must not wrap for positions near the 64-bit limit.
    const uint64_t pos = m_nPos > m_nRange ? m_nRange : m_nPos;
    // Example: a width of 200, Pos 30 and Range 120 give a fill of 200 × 30 / 120 = 50.
    uint64_t fill = static_cast<uint64_t>(static_cast<unsigned __int128>(width) * pos / m_nRange);
    const CPatch patch = VelourUI::GetImagePatch(image);
    const int64_t caps = int64_t{patch.left} + patch.right;
    // A fill no wider than both patch caps together is widened to exactly their sum, so both end
    // caps still show. Example: caps 6 + 6 with a computed fill of 5 give 12. A negative sum gives
    // 0.
    if (static_cast<int64_t>(fill) <= caps)
        fill = static_cast<uint64_t>(caps < 0 ? 0 : caps);
    CRect filled = rect;
    filled.right = static_cast<int32_t>(int64_t{rect.left} + static_cast<int64_t>(fill));
    CPaintHelper::DrawImage(hdc, filled, image, 1, FALSE, FALSE);
}

}  // namespace UI
