// A list row: lazy layout, checked flag, tri-state check and row clicks.
#include "velourui/VelourListItem.h"

#include "plat/user.h"
#include "velourui/AutoRun.h"
#include "velourui/PaintHelper.h"
#include "velourui/RedrawLock.h"
#include "velourui/StringHelper.h"
#include "velourui/VelourCheckTreeView.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourFactory.h"
#include "velourui/VelourListView.h"
#include "velourui/VelourUI.h"
#include "velourui/XMLNode.h"

namespace UI {

namespace {
void Register() { CVelourFactory::GetInstance()->Register("CVelourListItem", &CVelourListItem::Create); }
const CAutoRun s_register(&Register);
}  // namespace

CVelourListItem::CVelourListItem(CVelourView* parent) : CVelourRelativeLayout(parent) { SetRedrawAllChild(TRUE); }

CVelourView* CVelourListItem::Create(CVelourView* parent) { return new CVelourListItem(parent); }

std::wstring CVelourListItem::GetClassNameW() const { return L"CVelourListItem"; }

// The row's own attributes are read before the base call at the end of this method, which is the
// order the LazyLoad note relies on.
void CVelourListItem::InitAttribute(const CXMLNode& node) {
    std::wstring value;
    // Read first, so a Layout on the same element is already deferred.
    if (node.GetAttribute(L"LazyLoad", value)) SetLazyLoad(CStringHelper::StringToBool(value));
    if (node.GetAttribute(L"AllowMoveWindow", value)) SetAllowMoveWindow(CStringHelper::StringToBool(value));
    if (node.GetAttribute(L"AllowChecked", value)) SetAllowChecked(CStringHelper::StringToBool(value));
    if (node.GetAttribute(L"ColorMouseOver", value)) SetColorMouseOver(value);
    if (node.GetAttribute(L"ColorChecked", value)) SetColorChecked(value);
    CVelourView::InitAttribute(node);
}

// Null when the row has no parent or its parent is not a CVelourListView or a class derived from
// it. Every caller below checks for null.
CVelourListView* CVelourListItem::GetList() const { return dynamic_cast<CVelourListView*>(GetParent()); }

// Direct children are searched first by id and class name. After that the base lookup searches
// deeper. The const_cast exists only because that lookup is not const, and the qualified call
// skips any override of GetChildById.
CVelourCheckBox* CVelourListItem::GetCheckBox() const {
    for (CVelourView* child : m_listChild) {
        if (child->GetId() == VELOUR_LIST_ITEM_CHECK_BOX_ID && child->GetClassNameW() == L"CVelourCheckBox")
            return static_cast<CVelourCheckBox*>(child);
    }
    // A check box placed deeper in the row's layout counts as well.
    CVelourView* found = const_cast<CVelourListItem*>(this)->CVelourView::GetChildById(VELOUR_LIST_ITEM_CHECK_BOX_ID);
    if (found != nullptr && found->GetClassNameW() == L"CVelourCheckBox") return static_cast<CVelourCheckBox*>(found);
    return nullptr;
}

void CVelourListItem::SetLevel(int32_t level) { m_level = level; }
int32_t CVelourListItem::GetLevel() const { return m_level; }
void CVelourListItem::SetChecked(BOOL checked) { m_checked = checked; }
BOOL CVelourListItem::IsChecked() const { return m_checked; }
BOOL CVelourListItem::IsTreeItem() const { return FALSE; }
void CVelourListItem::HandleItemStateChangeToVisible() {}

// Reading the flag clears it, so a TRUE answer comes once per SetRectNeedReset and the caller must
// apply the rect at once. ResetVisibleItem and DrawClient do this with SetRect.
BOOL CVelourListItem::IsRectNeedReset() {
    const BOOL flag = m_rectNeedReset;
    m_rectNeedReset = FALSE;
    return flag;
}

// Reading this flag also clears it, so each SetCacheNeedUpdate lets exactly one DrawClient pass
// repaint this row into the scroll cache.
BOOL CVelourListItem::IsCacheNeedUpdate() {
    const BOOL flag = m_cacheNeedUpdate;
    m_cacheNeedUpdate = FALSE;
    return flag;
}

// ---- Check state. ----

CheckedState CVelourListItem::GetCheckedState() const {
    // A built check box always wins. m_checkedState answers only while there is no box, for
    // example before a lazy layout is built.
    if (CVelourCheckBox* box = GetCheckBox()) return box->GetCheckedState();
    return m_checkedState;
}

void CVelourListItem::SetCheckedState(CheckedState state) {
    // The comparison reads the box when one exists. A disabled row ignores every request, and an
    // equal state does nothing and sends nothing.
    if (m_disabledState || state == GetCheckedState()) return;
    // Stored even when a box exists, so LazySetLayout and later reads have the last requested
    // state.
    m_checkedState = state;
    // With a box, the box takes the state and no message is sent here. Without one, the owner gets
    // a synchronous WM_VELOUR_CHECKED_STATE_CHANGE with the state in WPARAM and the row in LPARAM.
    if (CVelourCheckBox* box = GetCheckBox()) {
        box->SetCheckedState(state);
        return;
    }
    if (CVelourDialog* owner = GetOwner())
        owner->SendMessageW(WM_VELOUR_CHECKED_STATE_CHANGE, static_cast<WPARAM>(state), reinterpret_cast<LPARAM>(this));
}

void CVelourListItem::SetDisabledState(BOOL disabled) {
    m_disabledState = disabled;
    CVelourCheckBox* box = GetCheckBox();
    // Only disabling is pushed to the box. Clearing the flag leaves the box's state as it is.
    if (box != nullptr && disabled) box->SetState(ViewState::Disabled);
}

BOOL CVelourListItem::IsCheckBoxDisable() const {
    // A built box's own state decides, not m_disabledState.
    if (CVelourCheckBox* box = GetCheckBox()) return box->GetState() == ViewState::Disabled;
    return m_disabledState;
}

// ---- Lazy layout. ----

void CVelourListItem::SetLayout(const std::wstring& layout) {
    // A lazy row only stores the layout; it is built by the first SetRect. A later SetLayout
    // before then replaces the stored string.
    if (m_lazyLoad) {
        m_deferredLayout = layout;
        return;
    }
    CVelourView::SetLayout(layout);
}

void CVelourListItem::SetRect(const CRect& rect) {
    // The deferred layout is built before the base sizes the row, so the new children are laid out
    // in this same call.
    LazySetLayout();
    CVelourRelativeLayout::SetRect(rect);
}

void CVelourListItem::LazySetLayout() {
    // The string is copied and cleared before building. A SetRect reached during the build then
    // finds nothing pending and cannot build twice.
    if (m_deferredLayout.empty()) return;
    const std::wstring layout = m_deferredLayout;
    m_deferredLayout.clear();
    CVelourView::SetLayout(layout);
    // The new box receives what was recorded while the row was unbuilt: disabled first, then
    // m_checkedState.
    CVelourView* child = CVelourView::GetChildById(VELOUR_LIST_ITEM_CHECK_BOX_ID);
    if (auto* box = dynamic_cast<CVelourCheckBox*>(child)) {
        if (m_disabledState) box->SetState(ViewState::Disabled);
        box->SetCheckedState(m_checkedState);
    }
}

// ---- Visibility. ----

BOOL CVelourListItem::IsVisible() const {
    // Checks run in this order: hidden itself, parent visible, then membership in the list's
    // visible window. An unhidden row scrolled out of the window counts as invisible.
    if (GetState() == ViewState::Hidden) return FALSE;
    CVelourView* parent = GetParent();
    if (parent == nullptr) return TRUE;
    if (!parent->IsVisible()) return FALSE;
    CVelourListView* list = GetList();
    if (list == nullptr) return TRUE;
    return list->IsItemVisible(const_cast<CVelourListItem*>(this));
}

VisibleState CVelourListItem::GetVisibleState(const CRect& clip, const ScrollInfo& vert,
                                              const ScrollInfo& horz) const {
    // The content rect is moved into clip space by the scroll positions. The tests are strict, so
    // a row whose edge only touches the clip counts as Overlap. Example: top 100, bottom 130,
    // vert.nPos 90 and clip 0..50 give 10..40, which is Inside when the width fits.
    CRect r = GetRect();
    r.OffsetRect(-horz.nPos, -vert.nPos);
    if (r.left >= clip.left && r.top >= clip.top && r.right <= clip.right && r.bottom <= clip.bottom)
        return VisibleState::Inside;
    if (r.right < clip.left || r.bottom < clip.top || r.left > clip.right || r.top > clip.bottom)
        return VisibleState::Outside;
    return VisibleState::Overlap;
}

// ---- Mouse. ----

void CVelourListItem::HandleLButtonDown(const CPoint& point, BOOL& handled) {
    CVelourView* parent = GetParent();
    // A row without a parent ignores the click. The lock on the owner covers every step below.
    if (parent == nullptr) return;
    CVelourDialog* owner = GetOwner();
    CRedrawLock lock(owner);
    CVelourListView* list = GetList();
    if (!IsChecked() && IsAllowChecked()) {
        // WM_COMMAND is posted, not sent, so it arrives after this handler. It goes out only for a
        // nonzero id.
        if (GetId() != 0 && owner != nullptr)
            owner->PostMessageW(WM_COMMAND, static_cast<WPARAM>(static_cast<uint32_t>(GetId())),
                                reinterpret_cast<LPARAM>(this));
        // Walks the chain of hit views from the row downward. Any view on that chain that refuses
        // blocks the row from becoming the list's checked row.
        bool allow = true;
        for (CVelourView* v = this; v != nullptr;) {
            CVelourView* child = v->HitTest(point);
            if (child == nullptr) break;
            if (!child->IsAllowLButtonDownCheckListItem()) {
                allow = false;
                break;
            }
            v = child;
        }
        if (allow && list != nullptr && list->IsAllowCheckItem()) list->SetChecked(this);
        // The owner hears of the change at once and may delete the row.
        if (!IsLiveView(this)) return;
    }
    // Only a click left unhandled by the children toggles the check. Checked becomes Unchecked and
    // every other state becomes Checked. Each later step can send messages that delete the row, so
    // liveness is rechecked after each one.
    CVelourView::HandleLButtonDown(point, handled);
    if (handled || !IsLiveView(this)) return;
    if (!IsTreeItem()) {
        SetCheckedState(GetCheckedState() == CheckedState::Checked ? CheckedState::Unchecked : CheckedState::Checked);
        if (!IsLiveView(this)) return;
        if (auto* tree = dynamic_cast<CVelourCheckTreeView*>(parent))
            tree->SetItemChecked(this, GetCheckedState() == CheckedState::Checked);
        if (!IsLiveView(this)) return;
    }
    // The click is marked handled unless the row allows moving the window or the parent is an edit
    // list view.
    if (!IsAllowMoveWindow() && !parent->IsEditListView()) handled = TRUE;
}

void CVelourListItem::HandleLButtonDblClk(const CPoint& point, BOOL& handled) {
    // handled is set before the base runs. The message is posted with the id even when that id is
    // 0.
    handled = TRUE;
    if (CVelourDialog* owner = GetOwner())
        owner->PostMessageW(WM_VELOUR_LIST_ITEM_DBLCLK, static_cast<WPARAM>(static_cast<uint32_t>(GetId())),
                            reinterpret_cast<LPARAM>(this));
    CVelourView::HandleLButtonDblClk(point, handled);
}

void CVelourListItem::HandleLButtonUp(const CPoint& point) {
    CVelourListView* list = GetList();
    // Releasing the button over an unchecked row in a checkable list shows it Hot.
    if (list != nullptr && list->IsAllowCheckItem() && !IsChecked()) {
        SetState(ViewState::Hot);
        RedrawView(FALSE);
    }
    CVelourView::HandleLButtonUp(point);
}

void CVelourListItem::HandleMouseEnter() {
    CVelourListView* list = GetList();
    // Only Normal becomes Hot, so checked or disabled states are left alone.
    if (list != nullptr && list->IsAllowCheckItem() && GetState() == ViewState::Normal) {
        SetState(ViewState::Hot);
        RedrawView(FALSE);
    }
    CVelourView::HandleMouseEnter();
}

void CVelourListItem::HandleMouseLeave() {
    CVelourListView* list = GetList();
    // Only Hot goes back to Normal, the reverse of HandleMouseEnter.
    if (list != nullptr && list->IsAllowCheckItem() && GetState() == ViewState::Hot) {
        SetState(ViewState::Normal);
        RedrawView(FALSE);
    }
    CVelourView::HandleMouseLeave();
}

void CVelourListItem::HandleRButtonUp(const CPoint& point, BOOL& handled) {
    CVelourListView* list = GetList();
    // Right-clicking makes the row the checked one before the base runs, so a menu the list pops
    // up afterwards applies to it.
    if (list != nullptr && list->IsAllowCheckItem() && list->GetChecked() != this) {
        list->SetChecked(this);
        list->RedrawView(FALSE);
    }
    CVelourView::HandleRButtonUp(point, handled);
}

// ---- Painting. ----

void CVelourListItem::DrawForeground(HDC hdc) {
    const std::wstring image = GetImage();
    const CRect rect = GetRect();
    // Without an image, the fill colour is picked in order: checked colour, then hover colour,
    // then the view colour. An empty choice fills nothing.
    if (image.empty()) {
        std::wstring color = GetColor();
        if (IsChecked())
            color = m_colorChecked;
        else if (GetState() == ViewState::Hot)
            color = m_colorMouseOver;
        if (!color.empty()) CPaintHelper::FillRect(hdc, rect, color, 0, 15);
    } else {
        int32_t frame = 0;
        // Only images with more than one frame change by state: 2 when checked, 1 when Hot, 0
        // otherwise.
        if (VelourUI::GetImageFrameCount(image) > 1) frame = IsChecked() ? 2 : (GetState() == ViewState::Hot ? 1 : 0);
        CPaintHelper::DrawImage(hdc, rect, image, frame, FALSE);
    }
    CVelourView::DrawForeground(hdc);
}

}  // namespace UI
