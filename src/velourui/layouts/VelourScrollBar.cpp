#include "velourui/VelourScrollBar.h"

#include "plat/user.h"
#include "velourui/AutoRun.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourFactory.h"
#include "ScrollViewSeams.h"

namespace UI {

namespace {
void Register() { CVelourFactory::GetInstance()->Register("CVelourScrollBar", &CVelourScrollBar::Create); }
const CAutoRun s_register(&Register);

CScrollSlider* TrackOf(CVelourView* bar) { return dynamic_cast<CScrollSlider*>(bar->GetChildById(ID_SCROLL_SLIDER)); }
}  // namespace

CVelourScrollBar::CVelourScrollBar(CVelourView* parent) : CVelourView(parent) {}

CVelourView* CVelourScrollBar::Create(CVelourView* parent) { return new CVelourScrollBar(parent); }

std::wstring CVelourScrollBar::GetClassNameW() const { return L"CVelourScrollBar"; }

void CVelourScrollBar::SetRect(const CRect& rect) {
    CVelourView::SetRect(rect);
    // The bar places only a root child that fills it both ways.
    ViewList& children = GetAllChild();
    if (children.size() == 1 && children.front()->GetLayoutWidth() == FillParent &&
        children.front()->GetLayoutHeight() == FillParent)
        children.front()->SetRect(rect);
}

ScrollInfo CVelourScrollBar::GetScrollInfo() const {
    auto* track = TrackOf(const_cast<CVelourScrollBar*>(this));
    return track ? track->GetScrollInfo() : ScrollInfo();
}

void CVelourScrollBar::SetScrollInfo(const ScrollInfo& info) {
    if (CScrollSlider* track = TrackOf(this))
        track->SetScrollInfo(info);
}

void CVelourScrollBar::SetScrollPos(int32_t pos) {
    ScrollInfo info = GetScrollInfo();
    if (pos == info.nPos)
        return;
    if (m_pScrollView) {
        // A bound bar always hands over the vertical position; the scroll
        // view clamps it and gives the bar its information back.
        scroll_view_seams::SetScrollPos(m_pScrollView, pos, TRUE);
        scroll_view_seams::TryPostScrollMessage(m_pScrollView);
        scroll_view_seams::RedrawView(m_pScrollView, TRUE);
        return;
    }
    info.nPos = pos;
    SetScrollInfo(info);
    RedrawView(TRUE);
    if (CVelourDialog* owner = GetOwner()) {
        const CRect rect = GetRect();
        owner->SendMessageW(rect.Height() > rect.Width() ? WM_VSCROLL : WM_HSCROLL, 0, 0);
    }
}

int32_t CVelourScrollBar::GetScrollBarWidth() {
    CVelourView* track = GetChildById(ID_SCROLL_SLIDER);
    if (!track)
        return 0;
    CSize size;
    track->GetWrapContentSize(size);
    return size.cx;
}

int32_t CVelourScrollBar::GetScrollBarHeight() {
    CVelourView* track = GetChildById(ID_SCROLL_SLIDER);
    if (!track)
        return 0;
    CSize size;
    track->GetWrapContentSize(size);
    return size.cy;
}

}  // namespace UI
