// The virtualised list: layout pass, visible window, checked row, keys,
// empty state and the animated-scroll cache.
#include "velourui/VelourListView.h"

#include "plat/user.h"
#include "velourui/AutoRun.h"
#include "velourui/PaintHelper.h"
#include "velourui/RedrawLock.h"
#include "velourui/StringHelper.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourFactory.h"
#include "velourui/VelourUI.h"
#include "velourui/XMLNode.h"

#include <algorithm>
#include <list>

namespace UI {

namespace {
// Registers the class name with the factory. s_register hands the function to CAutoRun at static
// initialisation.
void Register() { CVelourFactory::GetInstance()->Register("CVelourListView", &CVelourListView::Create); }
const CAutoRun s_register(&Register);

constexpr UINT kEmptyTipsFormat = 37;  // centred, vertically centred, single line
// Height in pixels of the text band under the empty image. It is used both to centre the image and
// to place the tips.
constexpr int32_t kEmptyTipsBand = 24;
}  // namespace

// GetChildById answers null until this flag is turned on again.
CVelourListView::CVelourListView(CVelourView* parent) : CVelourScrollView(parent) { SetAllowGetChild(FALSE); }

CVelourListView::~CVelourListView() { DeleteAllChild(); }

// The lists are emptied and hover cleared before any row is deleted. Anything a row's destructor
// calls back into then finds empty lists, not rows being freed.
void CVelourListView::DeleteAllChild() {
    ViewList doomed;
    doomed.swap(m_listChild);
    m_listShown.clear();
    m_listVisible.clear();
    m_pHoverChild = nullptr;
    for (CVelourView* view : doomed) delete view;
}

// Batch form of DeleteAllChild. The set makes each membership test constant-time. The members are
// swapped out so callbacks from destructors act on empty lists, and the saved copies are filtered
// once afterwards.
void CVelourListView::DeleteViews(const ViewList& views) {
    if (views.empty()) return;
    const std::unordered_set<CVelourView*> doomed(views.begin(), views.end());
    ViewList children;
    ViewList shown;
    ViewList visible;
    children.swap(m_listChild);
    shown.swap(m_listShown);
    visible.swap(m_listVisible);
    // Hover is cleared before the deletes so it never points at a freed row.
    if (doomed.count(m_pHoverChild) != 0) m_pHoverChild = nullptr;
    for (CVelourView* view : views) delete view;
    auto gone = [&doomed](CVelourView* v) { return doomed.count(v) != 0; };
    std::erase_if(children, gone);
    std::erase_if(shown, gone);
    std::erase_if(visible, gone);
    // Rows a destructor added meanwhile stay after the survivors.
    children.insert(children.end(), m_listChild.begin(), m_listChild.end());
    m_listChild.swap(children);
    m_listShown.swap(shown);
    m_listVisible.swap(visible);
}

CVelourView* CVelourListView::Create(CVelourView* parent) { return new CVelourListView(parent); }

std::wstring CVelourListView::GetClassNameW() const { return L"CVelourListView"; }

void CVelourListView::InitAttribute(const CXMLNode& node) {
    CVelourScrollView::InitAttribute(node);
    std::wstring value;
    if (node.GetAttribute(L"AllowCheckItem", value)) SetAllowCheckItem(CStringHelper::StringToBool(value));
    if (node.GetAttribute(L"EmptyImage", value)) SetEmptyImage(value);
    if (node.GetAttribute(L"EmptyTips", value)) SetEmptyTips(VelourUI::GetString(value));
}

void CVelourListView::SetRect(const CRect& rect) {
    CVelourView::SetRect(rect);
    if (!rect.IsRectEmpty()) ResetScrollInfo();
}

// ---- Children. ----

CPoint CVelourListView::ContentPoint(CVelourView* child, const CPoint& point) const {
    // Scroll bars keep viewport points. Everything else is shifted into content coordinates; for
    // example y 10 with vert.nPos 200 becomes 210.
    if (child == m_pVertScrollBar || child == m_pHorzScrollBar) return point;
    return CPoint(point.x + m_horzInfo.nPos, point.y + m_vertInfo.nPos);
}

// Rows lie in content coordinates: they and their children get points
// moved by the scroll positions, as a captured view does.
void CVelourListView::HandleLButtonDown(const CPoint& point, BOOL& handled) {
    // While m_vecPending holds anything, clicks get the scroll view's own handling. Otherwise the
    // list takes focus and forwards the click to the hit row.
    if (!m_vecPending.empty()) {
        CVelourScrollView::HandleLButtonDown(point, handled);
        return;
    }
    if (CVelourDialog* owner = GetOwner()) owner->SetFocusView(this);
    if (CVelourView* child = HitTest(point)) child->HandleLButtonDown(ContentPoint(child, point), handled);
}

void CVelourListView::HandleLButtonUp(const CPoint& point) {
    // Releasing the button resets the drag origin.
    m_ptDragStart = CPoint(0, 0);
    if (CVelourView* child = HitTest(point)) child->HandleLButtonUp(ContentPoint(child, point));
}

void CVelourListView::HandleLButtonDblClk(const CPoint& point, BOOL& handled) {
    if (CVelourView* child = HitTest(point)) child->HandleLButtonDblClk(ContentPoint(child, point), handled);
}

void CVelourListView::HandleRButtonDown(const CPoint& point) {
    if (CVelourView* child = HitTest(point)) child->HandleRButtonDown(ContentPoint(child, point));
}

void CVelourListView::HandleRButtonUp(const CPoint& point, BOOL& handled) {
    if (CVelourView* child = HitTest(point)) child->HandleRButtonUp(ContentPoint(child, point), handled);
    // The row answers first. Only an unhandled release on a list with a menu pops that menu up, at
    // the current screen cursor rather than the event point.
    if (handled || GetMenu().empty()) return;
    CVelourDialog* owner = GetOwner();
    if (owner == nullptr) return;
    POINT cursor{};
    ::GetCursorPos(&cursor);
    owner->PopupMenu(GetMenu(), CPoint(cursor), CSize(0, 0), this, PopupDirection::None);
    handled = TRUE;
}

void CVelourListView::HandleSetCursor(const CPoint& point, BOOL& handled) {
    // A cursor set on the list itself overrides the rows' cursors.
    if (GetCursor() != 0) {
        CVelourScrollView::HandleSetCursor(point, handled);
        return;
    }
    if (CVelourView* child = HitTest(point)) child->HandleSetCursor(ContentPoint(child, point), handled);
}

void CVelourListView::HandleMouseMove(const CPoint& point, UINT flags) {
    CVelourView* child = HitTest(point);
    // The old hover gets its leave before the new one gets its enter. m_pHoverChild is cleared
    // before the leave call, so a re-entrant move cannot send a second leave. Only children that
    // handle mouse moves become the hover.
    if (child != m_pHoverChild) {
        if (CVelourView* hover = m_pHoverChild) {
            m_pHoverChild = nullptr;
            hover->HandleMouseLeave();
        }
        if (child != nullptr && child->IsHandleMouseMove()) {
            child->HandleMouseEnter();
            m_pHoverChild = child;
        }
    }
    if (child != nullptr && child->IsHandleMouseMove()) child->HandleMouseMove(ContentPoint(child, point), flags);
}

void CVelourListView::ForgetRow(CVelourView* view) {
    // The counter lets ResetVisibleItem notice that a row left the lists during its visibility
    // hook.
    ++m_removals;
    std::erase(m_listShown, view);
    std::erase(m_listVisible, view);
}

void CVelourListView::RemoveChild(CVelourView* view) {
    CVelourScrollView::RemoveChild(view);
    ForgetRow(view);
}

void CVelourListView::HandleChildDelete(CVelourView* view) {
    CVelourScrollView::HandleChildDelete(view);
    ForgetRow(view);
}

int32_t CVelourListView::GetChildIndex(CVelourView* view) { return CVelourView::GetChildIndex(view); }

CVelourView* CVelourListView::GetChildByIndex(int32_t index) { return CVelourView::GetChildByIndex(index); }

CVelourView* CVelourListView::GetChildById(int32_t id) {
    // Off by default (see the constructor), so id lookups on the list find nothing unless enabled.
    if (!IsAllowGetChild()) return nullptr;
    return CVelourView::GetChildById(id);
}

CVelourView::ViewList& CVelourListView::GetVisibleChild() { return m_listVisible; }

BOOL CVelourListView::IsItemVisible(CVelourListItem* row) {
    // A linear search of the current visible window.
    return std::find(m_listVisible.begin(), m_listVisible.end(), row) != m_listVisible.end() ? TRUE : FALSE;
}

// ---- Layout pass. ----

void CVelourListView::StableSort(ViewList& rows, ItemSortFunc func) {
    // A merge sort that takes the predicate as it is, also when it is not a
    // strict weak order (std::sort would be undefined then).
    std::list<CVelourView*> sorted(rows.begin(), rows.end());
    // std::list::sort is stable, so rows that compare equal keep their insertion order.
    sorted.sort([func](CVelourView* a, CVelourView* b) { return func(a, b); });
    rows.assign(sorted.begin(), sorted.end());
}

void CVelourListView::ResetSortedItem() {
    // Without a sort function, rows stay in insertion order.
    if (m_itemSortFunc != nullptr) StableSort(m_listChild, m_itemSortFunc);
}

void CVelourListView::GetNewScrollInfo(int32_t& contentHeight, int32_t& step) {
    const int32_t scrollStep = GetScrollStep();
    // Heights are summed in 64 bits and clamped to the int32 range. The step is the fixed scroll
    // step when one is set, otherwise the tallest shown row. Example: heights 20, 30 and 25 with
    // no fixed step and step 5 give content 75 and step 30. With no shown rows, step is unchanged.
    int64_t height = contentHeight;
    for (CVelourView* row : m_listShown) {
        const int32_t h = row->GetLayoutHeight();
        height += h;
        step = scrollStep != 0 ? scrollStep : std::max(step, h);
    }
    contentHeight = static_cast<int32_t>(std::clamp<int64_t>(height, INT32_MIN, INT32_MAX));
}

void CVelourListView::ResetItemRect() {
    // Rows are stacked from the client top at full client width; heights 20 and 30 give 0..20 and
    // 20..50. List items get only the base SetRect and a flag, so building and child layout wait
    // until a row enters the window.
    const CRect client = GetClientRect();
    int32_t top = client.top;
    for (CVelourView* row : m_listShown) {
        const CRect r(client.left, top, client.right, top + row->GetLayoutHeight());
        if (auto* item = dynamic_cast<CVelourListItem*>(row)) {
            item->CVelourView::SetRect(r);
            item->SetRectNeedReset();
        } else {
            row->SetRect(r);
        }
        top = r.bottom;
    }
}

void CVelourListView::ResetScrollInfo() {
    // The steps run in this order because each one needs the result of the one before: sort, drop
    // hidden rows, measure, set the scroll range, place rows, then compute the visible window.
    ResetSortedItem();
    m_listShown.clear();
    for (CVelourView* child : m_listChild)
        if (child->GetState() != ViewState::Hidden) m_listShown.push_back(child);
    const CRect client = GetClientRect();
    ScrollInfo info = GetScrollInfo(TRUE);
    int32_t content = 0;
    GetNewScrollInfo(content, info.nLine);
    info.nPage = client.Height();
    // The range is the content height beyond one page, or 0 when the content fits. Content 500 on
    // a 200-pixel client gives 300, and the position is clamped to that.
    const int64_t range = int64_t{content} - client.Height();
    info.nRange = range >= 1 ? static_cast<int32_t>(std::min<int64_t>(range, INT32_MAX)) : 0;
    info.nPos = std::min(info.nPos, info.nRange);
    CVelourScrollView::SetScrollInfo(info, TRUE);
    ResetItemRect();
    // Records whether bottoms never decrease, which lets ResetVisibleItem use its binary search.
    m_bottomsOrdered = true;
    for (size_t i = 1; i < m_listShown.size() && m_bottomsOrdered; ++i)
        m_bottomsOrdered = m_listShown[i - 1]->GetRect().bottom <= m_listShown[i]->GetRect().bottom;
    ResetVisibleItem();
}

VisibleState CVelourListView::RowVisibleState(CVelourView* row, const CRect& clip, const ScrollInfo& vert,
                                              const ScrollInfo& horz) {
    // Items answer through GetVisibleState. Other views get the same test inline.
    if (auto* item = dynamic_cast<CVelourListItem*>(row)) return item->GetVisibleState(clip, vert, horz);
    CRect r = row->GetRect();
    r.OffsetRect(-horz.nPos, -vert.nPos);
    if (r.left >= clip.left && r.top >= clip.top && r.right <= clip.right && r.bottom <= clip.bottom)
        return VisibleState::Inside;
    if (r.right < clip.left || r.bottom < clip.top || r.left > clip.right || r.top > clip.bottom)
        return VisibleState::Outside;
    return VisibleState::Overlap;
}

void CVelourListView::ResetVisibleItem() {
    // Remembers the old window so the visibility hook runs only for rows that newly enter it.
    const std::unordered_set<CVelourView*> before(m_listVisible.begin(), m_listVisible.end());
    m_listVisible.clear();
    const CRect client = GetClientRect();
    const ScrollInfo vert = GetScrollInfo(TRUE);
    const ScrollInfo horz = GetScrollInfo(FALSE);
    // Rows whose bottoms never go up can be skipped by a binary search up to
    // the first one that reaches the clip's top: every row before it lies
    // strictly above and is outside, as the walk would find one by one.
    size_t start = 0;
    if (m_bottomsOrdered) {
        // The limit is in content coordinates: client.top 0 with nPos 300 skips every row whose
        // bottom is below 300. A bottom equal to the limit is Overlap under GetVisibleState's
        // strict test, so stopping there matches the walk.
        const int64_t limit = int64_t{client.top} + vert.nPos;
        auto it = std::partition_point(m_listShown.begin(), m_listShown.end(),
                                       [limit](CVelourView* row) { return int64_t{row->GetRect().bottom} < limit; });
        start = static_cast<size_t>(it - m_listShown.begin());
    }
    // The window is contiguous. Outside rows are skipped until the first row inside it, and the
    // next Outside row after that ends the walk.
    bool seen = false;
    for (size_t i = start; i < m_listShown.size(); ++i) {
        CVelourView* row = m_listShown[i];
        const VisibleState state = RowVisibleState(row, client, vert, horz);
        if (state == VisibleState::Outside) {
            if (seen) break;
            continue;
        }
        seen = true;
        m_listVisible.push_back(row);
        auto* item = dynamic_cast<CVelourListItem*>(row);
        if (item == nullptr) continue;
        if (before.find(row) == before.end()) {
            const uint64_t removals = m_removals;
            item->HandleItemStateChangeToVisible();
            // The hook may have taken rows out, this one included: walk on
            // from where the walk now stands.
            if (removals != m_removals) {
                auto it = std::find(m_listShown.begin(), m_listShown.end(), row);
                if (it == m_listShown.end()) {
                    // Go on after the last row still in the window.
                    std::erase(m_listVisible, row);
                    size_t next = start;
                    if (!m_listVisible.empty()) {
                        auto last = std::find(m_listShown.begin(), m_listShown.end(), m_listVisible.back());
                        next = static_cast<size_t>(last - m_listShown.begin()) + 1;
                    }
                    seen = !m_listVisible.empty();
                    i = next - 1;  // the loop steps to next (wraps from 0 as unsigned)
                    continue;
                }
                // The row survived the hook, but rows before it may have gone, so its index is
                // found again.
                i = static_cast<size_t>(it - m_listShown.begin());
            }
        }
        // Applies the rect ResetItemRect deferred. For a list item, SetRect also builds any lazy
        // layout.
        if (item->IsRectNeedReset()) item->SetRect(item->GetRect());
    }
}

void CVelourListView::SetScrollInfo(const ScrollInfo& info, BOOL vertical) {
    CVelourScrollView::SetScrollInfo(info, vertical);
    // Every scroll change recomputes which rows are in the window.
    ResetVisibleItem();
}

// ---- Checked row. ----

CVelourListItem* CVelourListView::GetChecked() {
    // Returns the first checked item in child order, or null when none is checked.
    for (CVelourView* child : m_listChild) {
        auto* item = dynamic_cast<CVelourListItem*>(child);
        if (item != nullptr && item->IsChecked()) return item;
    }
    return nullptr;
}

void CVelourListView::SetChecked(CVelourListItem* row) {
    CVelourListItem* current = GetChecked();
    // Passing null unchecks the current row. Only a visible previous row is reset to Normal and
    // redrawn. The owner's message is sent synchronously every time, even when nothing changed.
    if (current != nullptr && current != row) {
        current->SetChecked(FALSE);
        if (current->IsVisible()) {
            current->SetState(ViewState::Normal);
            current->RedrawView(FALSE);
        }
    }
    if (row != nullptr) {
        row->SetChecked(TRUE);
        row->RedrawView(FALSE);
    }
    if (CVelourDialog* owner = GetOwner())
        owner->SendMessageW(WM_VELOUR_LIST_CHECK_CHANGE, static_cast<WPARAM>(static_cast<uint32_t>(GetId())),
                            reinterpret_cast<LPARAM>(this));
}

void CVelourListView::MakeSureItemVisible(CVelourListItem* row) {
    if (row == nullptr) return;
    const ScrollInfo info = GetScrollInfo(TRUE);
    const CRect r = row->GetRect();
    const CRect client = GetClientRect();
    int64_t pos = info.nPos;
    // Scrolls by the least amount that shows the row. On a 0..200 client at nPos 0, a row at
    // 250..280 gives pos 80. A row at top 50 with nPos 100 gives pos 50. The result is clamped to
    // 0..nRange.
    if (int64_t{r.top} - info.nPos < client.top)
        pos = int64_t{r.top} - client.top;
    else if (int64_t{r.bottom} - info.nPos > client.bottom)
        pos = int64_t{r.bottom} - client.bottom;
    pos = std::clamp<int64_t>(pos, 0, std::max(info.nRange, 0));
    SetScrollPos(static_cast<int32_t>(pos), TRUE);
}

// ---- Keys. ----

void CVelourListView::HandleKeyDown(UINT ch, UINT repeat, UINT flags, BOOL& handled) {
    // Enter replays a double-click on the checked row at (-1,-1), followed by a click if the
    // double-click went unhandled.
    if (ch == VK_RETURN) {
        if (CVelourListItem* checked = GetChecked()) {
            BOOL keyHandled = FALSE;
            checked->HandleLButtonDblClk(CPoint(-1, -1), keyHandled);
            // The double click may have deleted the row.
            if (!keyHandled && IsLiveView(checked)) checked->HandleLButtonDown(CPoint(-1, -1), keyHandled);
            if (keyHandled) handled = TRUE;
        }
        return;
    }
    if (ch != VK_UP && ch != VK_DOWN) {
        CVelourScrollView::HandleKeyDown(ch, repeat, flags, handled);
        return;
    }
    // Up and Down are always marked handled, even when nothing moves.
    handled = TRUE;
    std::vector<CVelourListItem*> candidates;
    // Candidates are the checkable, unhidden list items in child order. Movement wraps, so Down
    // from the last row goes to the first.
    for (CVelourView* child : m_listChild) {
        auto* item = dynamic_cast<CVelourListItem*>(child);
        if (item != nullptr && item->IsAllowChecked() && item->GetState() != ViewState::Hidden)
            candidates.push_back(item);
    }
    if (candidates.empty()) return;
    CVelourListItem* current = GetChecked();
    CVelourListItem* target = nullptr;
    if (current == nullptr) {
        target = ch == VK_UP ? candidates.back() : candidates.front();
    } else {
        auto it = std::find(candidates.begin(), candidates.end(), current);
        // A checked row that is not a candidate blocks the keys.
        if (it == candidates.end()) return;
        if (ch == VK_UP)
            target = it == candidates.begin() ? candidates.back() : *(it - 1);
        else
            target = (it + 1) == candidates.end() ? candidates.front() : *(it + 1);
    }
    if (target == nullptr || target == current) return;
    // One lock covers both the check change and the scroll, so they repaint together.
    CRedrawLock lock(this);
    SetChecked(target);
    MakeSureItemVisible(target);
}

// ---- Painting. ----

void CVelourListView::DrawBackground(HDC) {}

void CVelourListView::DrawForeground(HDC hdc) {
    // The empty state shows only when no row is shown; hidden rows count as absent.
    if (!m_listShown.empty()) {
        CVelourScrollView::DrawForeground(hdc);
        return;
    }
    const CRect rect = GetRect();
    CRect band = rect;
    if (!m_emptyImage.empty()) {
        const CSize size = VelourUI::GetImageSize(m_emptyImage);
        const int32_t left = rect.left + (rect.Width() - size.cx) / 2;
        // The image and the tips band are centred as one block. A rect of height 300 and an image
        // of height 100 give image top 88 and band 188..212.
        const int32_t top = rect.top + (rect.Height() - size.cy - kEmptyTipsBand) / 2;
        const CRect image(left, top, left + size.cx, top + size.cy);
        CPaintHelper::DrawImage(hdc, image, m_emptyImage, 0, FALSE);
        band = CRect(rect.left, image.bottom, rect.right, image.bottom + kEmptyTipsBand);
    }
    // Without an image, the tips are centred over the whole rect.
    if (!m_emptyTips.empty())
        CPaintHelper::DrawTextW(hdc, band, m_emptyTips, L"ID_FONT_NORMAL", L"ID_COLOR_TEXT_LIGHT", kEmptyTipsFormat);
}

void CVelourListView::ResetScrollCache(int32_t from, int32_t to) {
    CVelourScrollView::ResetScrollCache(from, to);
    if (!IsAnimationScroll()) return;
    // The cache strip is one client height plus the scroll distance, starting at from. Example:
    // client 0..200, from 0 and to 300 give 0..500.
    CRect cache = GetClientRect();
    cache.OffsetRect(0, from);
    if (to < from)
        cache.top -= from - to;
    else
        cache.bottom += to - from;
    HDC mem = GetMemDC();
    m_hScrollCacheDC = ::CreateCompatibleDC(mem);
    m_hScrollCacheBitmap = VelourUI::CreateCompatibleBitmap(mem, cache.Width(), cache.Height());
    if (m_hScrollCacheDC != nullptr && m_hScrollCacheBitmap != nullptr)
        ::SelectObject(m_hScrollCacheDC, m_hScrollCacheBitmap);
    const ScrollInfo none;
    bool seen = false;
    // Rows that touch the strip are marked for one repaint into the cache. The walk stops at the
    // first Outside row after them.
    for (CVelourView* row : m_listShown) {
        const VisibleState state = RowVisibleState(row, cache, none, none);
        if (state == VisibleState::Outside) {
            if (seen) break;
            continue;
        }
        seen = true;
        if (auto* item = dynamic_cast<CVelourListItem*>(row)) item->SetCacheNeedUpdate();
    }
}

void CVelourListView::DrawClient(HDC hdc) {
    const CRect client = GetClientRect();
    const ScrollInfo vert = GetScrollInfo(TRUE);
    const ScrollInfo horz = GetScrollInfo(FALSE);
    const BOOL onlyText = VelourUI::IsOnlyDrawText();
    // The scroll cache DC is in use here. Marked visible rows are painted into it, shifted so that
    // the smaller of m_cacheStart and m_cacheEnd maps to its top. The cache is then blended onto
    // hdc at the current scroll offset. The live pass below runs with OnlyDrawText set, and the
    // flag is restored at the end.
    if (m_hScrollCacheDC != nullptr) {
        const int32_t cacheTop = std::min(m_cacheStart, m_cacheEnd);
        const BOOL lockText = VelourUI::IsLockDrawText();
        VelourUI::LockDrawText(TRUE);
        const int32_t dx = client.left;
        const int32_t dy = client.top + cacheTop;
        ::OffsetViewportOrgEx(m_hScrollCacheDC, -dx, -dy, nullptr);
        for (CVelourView* row : m_listVisible) {
            auto* item = dynamic_cast<CVelourListItem*>(row);
            if (item == nullptr || !item->IsCacheNeedUpdate()) continue;
            if (item->IsRectNeedReset()) item->SetRect(item->GetRect());
            item->DrawForeground(m_hScrollCacheDC);
        }
        ::OffsetViewportOrgEx(m_hScrollCacheDC, dx, dy, nullptr);
        VelourUI::LockDrawText(lockText);
        BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        ::AlphaBlend(hdc, 0, 0, client.Width(), client.Height(), m_hScrollCacheDC, 0, vert.nPos - cacheTop,
                     client.Width(), client.Height(), blend);
        VelourUI::OnlyDrawText(TRUE);
    }
    const int32_t dx = client.left + horz.nPos;
    // The viewport is moved by the scroll positions so rows can paint at their content
    // coordinates.
    const int32_t dy = client.top + vert.nPos;
    ::OffsetViewportOrgEx(hdc, -dx, -dy, nullptr);
    // A copy: a row's painting may not change the window, but a lazy build
    // could.
    const ViewList rows = m_listVisible;
    // Rows are painted in reverse, so earlier rows end up on top where they overlap.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        if ((*it)->GetState() != ViewState::Hidden) (*it)->DrawForeground(hdc);
    ::OffsetViewportOrgEx(hdc, dx, dy, nullptr);
    VelourUI::OnlyDrawText(onlyText);
}

}  // namespace UI
