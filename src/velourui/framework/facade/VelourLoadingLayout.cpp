// The loading overlay of a dialog.
#include <algorithm>
#include <set>

#include "velourui/PaintHelper.h"
#include "velourui/VelourButton.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourDialogServices.h"

namespace UI {

namespace {

// Holds the address of every overlay now alive. The constructor adds it and the destructor removes
// it, so IsLive can answer for a pointer whose object may already be gone without ever touching
// that object.
std::set<const void*>& LiveOverlays() {
    static std::set<const void*> overlays;
    return overlays;
}

// An all-zero rect tells Init to stretch the overlay over the dialog instead of giving it a fixed
// place.
bool IsAllZero(const CRect& rect) { return rect.left == 0 && rect.top == 0 && rect.right == 0 && rect.bottom == 0; }

}  // namespace

CVelourLoadingLayout::CVelourLoadingLayout(CVelourDialog* dialog) : CVelourFloatLayout(dialog), m_pDialog(dialog) {
    LiveOverlays().insert(this);
}

CVelourLoadingLayout::~CVelourLoadingLayout() { LiveOverlays().erase(this); }

// Only looks the address up in the set and never dereferences it, so a freed pointer is safe to
// ask about; null is never live.
bool CVelourLoadingLayout::IsLive(const void* overlay) { return overlay != nullptr && LiveOverlays().count(overlay) != 0; }

void CVelourLoadingLayout::Init(const CRect& rect) {
    m_rcFixed = rect;
    SetLayout(L"ButtonLoadingLayout.xml");
    // Zero rect: the overlay is aligned to all four parent edges, with its top pushed down by the
    // dialog's title height (0 without a dialog). With a title of 30, the overlay starts 30 px
    // down.
    if (IsAllZero(rect)) {
        SetLayoutAlignParentTop(m_pDialog != nullptr ? m_pDialog->GetTitleHeight() : 0);
        SetLayoutAlignParentBottom(0);
        SetLayoutAlignParentLeft(0);
        SetLayoutAlignParentRight(0);
    } else {
        SetRect(rect);
    }
}

void CVelourLoadingLayout::ShowText(const std::wstring& text, const CRect& rect) {
    Init(rect);
    if (!text.empty()) SetChildText(VELOUR_CHILD_ID_BASE + 2, text);
}

void CVelourLoadingLayout::ShowButton(CVelourView* button, const CRect& rect) {
    Init(rect);
    m_pButton = button;
    if (auto* real = dynamic_cast<CVelourButton*>(button)) real->SetShowLoading(TRUE);
}

void CVelourLoadingLayout::StopButton() {
    // The button may be destroyed while the overlay shows, so IsLiveView is checked before any use
    // of m_pButton.
    if (m_pButton == nullptr || !CVelourView::IsLiveView(m_pButton)) return;
    if (auto* real = dynamic_cast<CVelourButton*>(m_pButton)) real->SetShowLoading(FALSE);
}

void CVelourLoadingLayout::SetRect(const CRect& rect) {
    CVelourFloatLayout::SetRect(rect);
    if (m_pButton == nullptr || !CVelourView::IsLiveView(m_pButton)) return;
    // Keeps the child at VELOUR_CHILD_ID_BASE on the button's rect, so that child follows the
    // button whenever the overlay is placed again.
    if (CVelourView* place = GetChildById(VELOUR_CHILD_ID_BASE)) place->SetRect(m_pButton->GetRect());
}

void CVelourLoadingLayout::DrawForeground(HDC hdc) {
    if (m_pButton != nullptr && CVelourView::IsLiveView(m_pButton)) {
        const CRect rect = GetRect();
        CRect hole = m_pButton->GetRect();
        // Clips the button to the overlay. An overlay of (0,0,100,100) and a button of
        // (80,40,130,60) give a hole of (80,40,100,60).
        hole.left = std::max(hole.left, rect.left);
        hole.top = std::max(hole.top, rect.top);
        hole.right = std::min(hole.right, rect.right);
        hole.bottom = std::min(hole.bottom, rect.bottom);
        if (hole.IsRectEmpty()) {
            CPaintHelper::FillRect(hdc, rect, std::wstring(L"ID_COLOR_LOADING_BKG"));
        } else {
            // The overlay minus the button: the bands above, below, left and
            // right of it.
            const CRect bands[] = {
                CRect(rect.left, rect.top, rect.right, hole.top),
                CRect(rect.left, hole.bottom, rect.right, rect.bottom),
                CRect(rect.left, hole.top, hole.left, hole.bottom),
                CRect(hole.right, hole.top, rect.right, hole.bottom),
            };
            // Bands of zero width or height are skipped. In that example the right band
            // (100,40,100,60) is empty and not filled.
            for (const CRect& band : bands) {
                if (!band.IsRectEmpty()) CPaintHelper::FillRect(hdc, band, std::wstring(L"ID_COLOR_LOADING_BKG"));
            }
        }
        // The button's image is drawn again over the background, so it shows through the overlay.
        CPaintHelper::DrawImage(hdc, m_pButton->GetRect(), m_pButton->GetImage(), 0, FALSE, FALSE);
    }
    // Runs last in every case, so the layout's own drawing lies above the background bands.
    CVelourFloatLayout::DrawForeground(hdc);
}

}  // namespace UI
