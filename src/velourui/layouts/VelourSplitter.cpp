/*
 * Draggable splitter line. Its position is a parent-edge offset in its layout rules: the left
 * offset for a horizontal splitter, the bottom offset otherwise. A press records the start offset
 * and the drag point, then captures the mouse through the owner dialog. Each move shifts the
 * offset by the mouse delta, clamped to Min and Max, and lays out the parent again. Release tells
 * the owner with WM_VELOUR_SPLITTER_MOVED if the offset differs from the start. Drawing uses the
 * background image over the whole rectangle if there is one, else the image centred, else the
 * plain line.
 */
#include "velourui/VelourSplitter.h"

#include "plat/user.h"
#include "velourui/AutoRun.h"
#include "velourui/PaintHelper.h"
#include "velourui/RedrawLock.h"
#include "velourui/StringHelper.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourFactory.h"
#include "velourui/VelourUI.h"
#include "velourui/XMLNode.h"
#include "LayoutHelpers.h"

namespace UI {

using layout_detail::Centre;
using layout_detail::Clamp32;

namespace {
void Register() { CVelourFactory::GetInstance()->Register("CVelourSplitter", &CVelourSplitter::Create); }
const CAutoRun s_register(&Register);

// The system's sizing cursors.
constexpr int32_t kCursorSizeWestEast = 32644;
constexpr int32_t kCursorSizeNorthSouth = 32645;
}  // namespace

// The mouse handlers test for Pressed, so the splitter must start in Normal; otherwise a move
// before any press would drag it.
CVelourSplitter::CVelourSplitter(CVelourView* parent) : CVelourLine(parent) { m_state = ViewState::Normal; }

CVelourView* CVelourSplitter::Create(CVelourView* parent) { return new CVelourSplitter(parent); }

std::wstring CVelourSplitter::GetClassNameW() const { return L"CVelourSplitter"; }

void CVelourSplitter::InitAttribute(const CXMLNode& node) {
    std::wstring value;
    if (node.GetAttribute(L"HorzSplitter", value))
        SetHorzSplitter(CStringHelper::StringToBool(value));
    if (node.GetAttribute(L"Min", value))
        m_nMin = CStringHelper::StringToLong(value);
    if (node.GetAttribute(L"Max", value))
        m_nMax = CStringHelper::StringToLong(value);
    // The cursor is chosen after HorzSplitter is read, so the attribute's place in the node does
    // not change the cursor.
    SetCursor(m_bHorzSplitter ? kCursorSizeWestEast : kCursorSizeNorthSouth);
    CVelourLine::InitAttribute(node);
}

int32_t CVelourSplitter::GetSplitterPos() const {
    // For a vertical splitter the offset counts up from the parent's bottom, so a larger value
    // puts the splitter higher.
    return m_bHorzSplitter ? GetLayoutAlignParentLeft() : GetLayoutAlignParentBottom();
}

void CVelourSplitter::SetSplitterPos(int32_t pos) {
    if (m_bHorzSplitter)
        SetLayoutAlignParentLeft(pos);
    else
        SetLayoutAlignParentBottom(pos);
}

void CVelourSplitter::HandleLButtonDown(const CPoint& point, BOOL& handled) {
    handled = TRUE;
    // The start offset is kept so that release can tell whether the splitter moved at all.
    m_nStartPos = GetSplitterPos();
    m_ptDrag = point;
    SetState(ViewState::Pressed);
    CVelourDialog* owner = GetOwner();
    if (owner) {
        owner->RedrawView(TRUE);
        owner->SetCapture(this);
    }
}

void CVelourSplitter::HandleMouseMove(const CPoint& point, UINT flags) {
    if (GetState() != ViewState::Pressed)
        return;
    // Example for a horizontal splitter: pos 120 and a drag from x 300 to x 310 give 130. For a
    // vertical splitter: pos 80 and a drag from y 400 to y 410 give 70. Min is applied before Max,
    // so if Min exceeds Max the result is Max.
    const int32_t pos = GetSplitterPos();
    // Moving the mouse down makes the lower pane smaller.
    int64_t moved = m_bHorzSplitter ? int64_t{pos} + (int64_t{point.x} - m_ptDrag.x)
                                    : int64_t{pos} - (int64_t{point.y} - m_ptDrag.y);
    if (moved < m_nMin)
        moved = m_nMin;
    if (moved > m_nMax)
        moved = m_nMax;
    if (moved != pos) {
        SetSplitterPos(static_cast<int32_t>(moved));
        if (CVelourView* parent = GetParent()) {
            // Setting the parent's own rectangle again makes it lay out its children with the new
            // offset.
            parent->SetRect(parent->GetRect());
            parent->RedrawView(TRUE);
        }
    }
    // Motion beyond a limit is not remembered.
    m_ptDrag = point;
}

void CVelourSplitter::HandleLButtonUp(const CPoint& point) {
    CRedrawLock lock(this);
    CVelourDialog* owner = GetOwner();
    // The owner hears of the move only when the offset differs from its value at press. wParam
    // carries the splitter's id as an unsigned 32-bit value and lParam the splitter itself.
    if (GetSplitterPos() != m_nStartPos && owner)
        owner->SendMessageW(WM_VELOUR_SPLITTER_MOVED, static_cast<WPARAM>(static_cast<uint32_t>(GetId())),
                            reinterpret_cast<LPARAM>(this));
    SetState(ViewState::Normal);
    if (owner)
        owner->ReleaseCapture();
}

void CVelourSplitter::DrawForeground(HDC hdc) {
    const CRect rect = GetRect();
    const std::wstring bkgImage = GetBkgImage();
    if (!bkgImage.empty()) {
        CPaintHelper::DrawImage(hdc, rect, bkgImage, 0, FALSE, FALSE);
        return;
    }
    const std::wstring image = GetImage();
    if (!image.empty()) {
        const CSize size = VelourUI::GetImageSize(image);
        // The image keeps its own size and is centred in the rectangle. Its right and bottom edges
        // are summed in 64 bits and clamped, so a large image size cannot overflow.
        const int32_t left = Centre(rect.left, rect.right, size.cx);
        const int32_t top = Centre(rect.top, rect.bottom, size.cy);
        CPaintHelper::DrawImage(hdc, CRect(left, top, Clamp32(int64_t{left} + size.cx), Clamp32(int64_t{top} + size.cy)),
                                image, 0, FALSE, FALSE);
        return;
    }
    CVelourLine::DrawForeground(hdc);
}

}  // namespace UI
