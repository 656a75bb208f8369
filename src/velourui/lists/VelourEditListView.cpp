// One selection across the read-only edit views of a list's rows.
#include "velourui/VelourEditListView.h"

#include "plat/user.h"
#include "velourui/AutoRun.h"
#include "velourui/EditObjects.h"
#include "velourui/ListEditAccess.h"
#include "velourui/RedrawLock.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourFactory.h"
#include "velourui/VelourUI.h"
#include "velourui/VelourUIHelper.h"
#include "velourui/XMLNode.h"

#include <algorithm>

namespace UI {

namespace {
// Maps the class name "CVelourEditListView" to Create in the factory singleton, so this view can
// be built from that name.
void Register() { CVelourFactory::GetInstance()->Register("CVelourEditListView", &CVelourEditListView::Create); }
const CAutoRun s_register(&Register);

// Shorthand for the CListEditAccess accessor that answers every per-view question below: read-only
// state, edit objects, selection count and images.
CListEditAccess* Edit() { return CListEditAccess::Get(); }

// Windows virtual-key codes for the letter keys A and C, checked together with Ctrl in
// HandleKeyDown.
constexpr UINT kKeyA = 0x41;
constexpr UINT kKeyC = 0x43;

// Every line break as CR LF, in one pass.
std::wstring WithCrLf(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c == L'\r' || c == L'\n') {
            out += L"\r\n";
            // A CR directly followed by LF is one break, so the LF is skipped; a lone CR or a lone
            // LF each becomes CR LF. Example: "a\rb\nc\r\nd" becomes "a\r\nb\r\nc\r\nd".
            if (c == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') ++i;
        } else {
            out += c;
        }
    }
    return out;
}

// Line feeds as the two characters backslash and n.
std::wstring EscapeLineFeeds(const std::wstring& text) {
    std::wstring out;
    for (size_t i = 0; i < text.size(); ++i) {
        // The CR of a CR LF pair is dropped, so the pair yields one escape; a lone CR is copied
        // unchanged. Example: "a\r\nb" becomes "a\\nb".
        if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') continue;
        if (text[i] == L'\n')
            out += L"\\n";
        else
            out += text[i];
    }
    return out;
}
}  // namespace

CVelourEditListView::CVelourEditListView(CVelourView* parent) : CVelourListView(parent) {}

CVelourView* CVelourEditListView::Create(CVelourView* parent) { return new CVelourEditListView(parent); }

std::wstring CVelourEditListView::GetClassNameW() const { return L"CVelourEditListView"; }

BOOL CVelourEditListView::IsEditListView() const { return TRUE; }

// Converts a point in view coordinates to content coordinates, which the hit tests compare with
// view and object rectangles, by adding the vertical scroll position. Example: y 10 with nPos 120
// gives 130.
CPoint CVelourEditListView::ToContent(const CPoint& point) const {
    return CPoint(point.x, point.y + GetScrollInfo(TRUE).nPos);
}

// ---- The sequence. ----

std::vector<CVelourView*> CVelourEditListView::GetReadOnlyEditViews(BOOL visibleOnly) {
    // Depth-first walk with an explicit stack. Roots and children are pushed in reverse so they
    // pop in list order, and the result follows display order. Hidden views and their subtrees are
    // skipped. An edit view ends its branch: its children are never searched, and it is kept only
    // if read-only. This order defines the selection positions used throughout the file.
    std::vector<CVelourView*> out;
    const ViewList& roots = visibleOnly ? m_listVisible : m_listChild;
    std::vector<CVelourView*> stack(roots.rbegin(), roots.rend());
    while (!stack.empty()) {
        CVelourView* view = stack.back();
        stack.pop_back();
        if (view->GetState() == ViewState::Hidden) continue;
        if (view->IsEditView()) {
            if (Edit()->IsReadOnly(view)) out.push_back(view);
            continue;
        }
        const ViewList& children = view->GetAllChild();
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    return out;
}

// Appends to out without clearing it; positions in the concatenated list are the indices that
// SetSel and GetPosFromPoint use.
void CVelourEditListView::GetAllReadOnlyEditObject(std::vector<CVelourEditObject*>& out, BOOL visibleOnly) {
    for (CVelourView* view : GetReadOnlyEditViews(visibleOnly)) {
        const std::vector<CVelourEditObject*> objects = Edit()->GetAllEditObject(view);
        out.insert(out.end(), objects.begin(), objects.end());
    }
}

// Returns the index of the first object the point lies before: one whose top is below the point,
// or whose vertical span holds the point at or left of its horizontal centre. Returns the object
// count when the point is past all of them. Example: rect 0..100 wide, 0..20 high, point (30,10)
// gives that index, while (70,10) moves on to the next object. The centre sum is computed in 64
// bits. All views are searched, so the result indexes the same list SetSel uses.
UINT CVelourEditListView::GetPosFromPoint(const CPoint& point) {
    std::vector<CVelourEditObject*> objects;
    GetAllReadOnlyEditObject(objects, FALSE);
    const CPoint pt = ToContent(point);
    for (size_t i = 0; i < objects.size(); ++i) {
        const CRect r = objects[i]->GetRect();
        const int64_t centre = (int64_t{r.left} + r.right) / 2;
        if (pt.y < r.top || (pt.y <= r.bottom && pt.x <= centre)) return static_cast<UINT>(i);
    }
    return static_cast<UINT>(objects.size());
}

// Searches only visible read-only edit views and returns the first whose rectangle holds the
// content point.
CVelourView* CVelourEditListView::HitTestReadOnlyEditView(const CPoint& point) {
    const CPoint pt = ToContent(point);
    for (CVelourView* view : GetReadOnlyEditViews(TRUE))
        if (view->GetRect().PtInRect(pt)) return view;
    return nullptr;
}

// Like HitTestReadOnlyEditView, but at object level over visible views; the first match in
// sequence order wins.
CVelourEditObject* CVelourEditListView::HitTestReadOnlyEditObject(const CPoint& point) {
    std::vector<CVelourEditObject*> objects;
    GetAllReadOnlyEditObject(objects, TRUE);
    const CPoint pt = ToContent(point);
    for (CVelourEditObject* object : objects)
        if (object->GetRect().PtInRect(pt)) return object;
    return nullptr;
}

// ---- Selection. ----

void CVelourEditListView::SetSel(UINT start, UINT end) {
    std::vector<CVelourEditObject*> objects;
    GetAllReadOnlyEditObject(objects, FALSE);
    m_changedViews.clear();
    UINT count = 0;
    for (size_t i = 0; i < objects.size(); ++i) {
        const BOOL selected = (start <= i && i < end) ? TRUE : FALSE;
        if (objects[i]->IsSelected() != selected) {
            objects[i]->SetSelected(selected);
            if (CVelourView* view = objects[i]->GetEditView()) m_changedViews.insert(view);
        }
        if (selected) ++count;
    }
    SetSelCount(count);
}

// Stores the count and passes it to each read-only edit view found among all children, so every
// row sees the same total.
void CVelourEditListView::SetSelCount(UINT count) {
    m_selCount = count;
    for (CVelourView* view : GetReadOnlyEditViews(FALSE)) Edit()->SetSelCount(view, count);
}

// Keeps sequence order, so callers that take the first element get the earliest selected object.
std::vector<CVelourEditObject*> CVelourEditListView::GetSelectedObjects() {
    std::vector<CVelourEditObject*> objects;
    GetAllReadOnlyEditObject(objects, FALSE);
    std::erase_if(objects, [](CVelourEditObject* o) { return !o->IsSelected(); });
    return objects;
}

void CVelourEditListView::SelectAll() {
    std::vector<CVelourEditObject*> objects;
    GetAllReadOnlyEditObject(objects, FALSE);
    SetSel(0, static_cast<UINT>(objects.size()));
    RedrawView(FALSE);
}

// Skips the SetSel pass and the redraw when nothing is selected.
void CVelourEditListView::SetSelNone() {
    if (m_selCount == 0) return;
    SetSel(0, 0);
    RedrawView(FALSE);
}

// ---- Mouse. ----

void CVelourEditListView::HandleLButtonDown(const CPoint& point, BOOL& handled) {
    // The redraw lock on the owner is held for the whole press. Selections in other edit views are
    // cleared, this view takes focus and its own selection is reset before the hit tests.
    CVelourDialog* owner = GetOwner();
    CRedrawLock lock(owner);
    CVelourUIHelper::ClearEditSelection(owner);
    if (owner != nullptr) owner->SetFocusView(this);
    SetSel(0, 0);
    BOOL allowed = FALSE;
    if (CVelourView* view = HitTestReadOnlyEditView(point)) allowed = Edit()->IsAllowSelect(view);
    if (CVelourEditObject* object = HitTestReadOnlyEditObject(point)) {
        const CPoint pt = ToContent(point);
        auto* image = object->IsImage() ? dynamic_cast<CEditImageObject*>(object) : nullptr;
        // View objects and images that are not clickable are selected on their own with a count of
        // 1. An image object that fails the cast counts as not clickable. Every other object
        // receives the press in content coordinates.
        if (object->IsView() || (object->IsImage() && (image == nullptr || !image->IsClickable()))) {
            object->SetSelected(TRUE);
            SetSelCount(1);
        } else {
            object->HandleLButtonDown(pt.x, pt.y, handled);
        }
    }
    // When the hit view does not allow selection, the base list handler gets the press first; if
    // it consumes it, no drag selection starts.
    if (!allowed) {
        CVelourListView::HandleLButtonDown(point, handled);
        if (handled) return;
    }
    // Anchor and active position start at the same index, so the selection is empty until the
    // mouse moves.
    m_anchor = m_active = GetPosFromPoint(point);
    m_selecting = TRUE;
    // The press is the list's: the window must not also move with the drag.
    handled = TRUE;
    // Mouse capture makes moves and the release outside the view still arrive here while dragging.
    if (owner != nullptr) owner->SetCapture(this);
}

// Outside a drag, moves go to the base list.
void CVelourEditListView::HandleMouseMove(const CPoint& point, UINT flags) {
    if (!m_selecting) {
        CVelourListView::HandleMouseMove(point, flags);
        return;
    }
    // Dragging above the client area calls HandleMouseWheel(1), and dragging below it calls
    // HandleMouseWheel(-1), so the view scrolls while selecting.
    const CRect client = GetClientRect();
    if (point.y < client.top)
        HandleMouseWheel(1);
    else if (point.y > client.bottom)
        HandleMouseWheel(-1);
    m_active = GetPosFromPoint(point);
    // The range runs between anchor and active in either direction. Example: anchor 5, active 2
    // gives SetSel(2,5), which selects 2, 3 and 4 but not 5.
    SetSel(std::min(m_anchor, m_active), std::max(m_anchor, m_active));
    // Only views whose selection changed are redrawn, each checked for still being live.
    // UpdateWindow then paints them during the drag.
    for (CVelourView* view : m_changedViews)
        if (IsLiveView(view)) view->RedrawView(FALSE);
    if (!m_changedViews.empty())
        if (CVelourDialog* owner = GetOwner()) owner->UpdateWindow();
}

// Ends the drag, releases capture and forwards the release, in content coordinates, to the object
// under the point.
void CVelourEditListView::HandleLButtonUp(const CPoint& point) {
    if (!m_selecting) {
        CVelourListView::HandleLButtonUp(point);
        return;
    }
    m_selecting = FALSE;
    if (CVelourDialog* owner = GetOwner()) owner->ReleaseCapture();
    CRedrawLock lock(this);
    if (CVelourEditObject* object = HitTestReadOnlyEditObject(point)) {
        const CPoint pt = ToContent(point);
        object->HandleLButtonUp(pt.x, pt.y);
    }
}

void CVelourEditListView::HandleLButtonDblClk(const CPoint& point, BOOL& handled) {
    CVelourListView::HandleLButtonDblClk(point, handled);
    // This view is checked for still being live after the base handler runs. The count is then
    // rebuilt from the objects' own selected flags.
    if (!IsLiveView(this)) return;
    SetSelCount(static_cast<UINT>(GetSelectedObjects().size()));
}

void CVelourEditListView::HandleRButtonDown(const CPoint& point) {
    {
        // The inner block ends the redraw lock before the base handler runs. The selection is
        // replaced only when the click hits an unselected image or view object; otherwise the
        // existing selection is kept.
        CRedrawLock lock(this);
        if (GetClientRect().PtInRect(point)) {
            CVelourEditObject* object = HitTestReadOnlyEditObject(point);
            if (object != nullptr && !object->IsSelected() && (object->IsImage() || object->IsView())) {
                SetSelNone();
                object->SetSelected(TRUE);
                SetSelCount(1);
            }
        }
    }
    CVelourListView::HandleRButtonDown(point);
}

// ---- Keys. ----

void CVelourEditListView::HandleKeyDown(UINT ch, UINT repeat, UINT flags, BOOL& handled) {
    // Arrow keys, Ctrl+A and Ctrl+C are consumed here; any other key falls through to the base
    // list.
    if (ch == VK_LEFT || ch == VK_UP) {
        HandleLeftKeyDown();
        handled = TRUE;
    } else if (ch == VK_RIGHT || ch == VK_DOWN) {
        HandleRightKeyDown();
        handled = TRUE;
    } else if (ch == kKeyA && CVelourUIHelper::IsCtrlKeyDown()) {
        HandleSelectAll();
        handled = TRUE;
    } else if (ch == kKeyC && CVelourUIHelper::IsCtrlKeyDown()) {
        HandleCopy();
        handled = TRUE;
    }
    if (!handled) CVelourListView::HandleKeyDown(ch, repeat, flags, handled);
}

// With Shift, the active end moves one position back, stopping at 0, and the range is rebuilt from
// the anchor. Without Shift, the selection is cleared.
void CVelourEditListView::HandleLeftKeyDown() {
    if (CVelourUIHelper::IsShiftKeyDown()) {
        if (m_active == 0) return;
        --m_active;
        SetSel(std::min(m_anchor, m_active), std::max(m_anchor, m_active));
    } else {
        SetSel(0, 0);
    }
    RedrawView(FALSE);
}

void CVelourEditListView::HandleRightKeyDown() {
    if (CVelourUIHelper::IsShiftKeyDown()) {
        std::vector<CVelourEditObject*> objects;
        GetAllReadOnlyEditObject(objects, FALSE);
        // The active end can reach the object count, which is one past the last index. Example: 3
        // objects, anchor 0: active goes 1, 2, 3, and at 3 all three are selected.
        if (m_active >= objects.size()) return;
        ++m_active;
        SetSel(std::min(m_anchor, m_active), std::max(m_anchor, m_active));
    } else {
        SetSel(0, 0);
    }
    RedrawView(FALSE);
}

// Sets the flags directly instead of calling SetSel, so m_changedViews is left as it was.
void CVelourEditListView::HandleSelectAll() {
    std::vector<CVelourEditObject*> objects;
    GetAllReadOnlyEditObject(objects, FALSE);
    for (CVelourEditObject* object : objects) object->SetSelected(TRUE);
    SetSelCount(static_cast<UINT>(objects.size()));
    RedrawView(FALSE);
}

// ---- Clipboard and images. ----

void CVelourEditListView::Copy() { HandleCopy(); }

// A single selected image goes to the clipboard as an image; any other selection goes as text. The
// XML form is added in every case.
void CVelourEditListView::HandleCopy() {
    if (m_selCount == 0) return;
    const std::vector<CVelourEditObject*> selected = GetSelectedObjects();
    CVelourDialog* owner = GetOwner();
    auto* image = selected.size() == 1 ? dynamic_cast<CEditImageObject*>(selected[0]) : nullptr;
    if (m_selCount == 1 && image != nullptr)
        CVelourUIHelper::SetImageToClipboard(image->GetPath(), owner != nullptr ? owner->GetHWND() : HWND(), TRUE);
    else
        SetTextToClipboard(selected);
    SetXMLToClipboard(selected);
}

// Objects from different edit views are separated by "\n", and each image adds one space. Line
// breaks are then normalised to CR LF. Example: view A has "ab" and "c", view B has "d"; the text
// "abc\nd" becomes "abc\r\nd".
void CVelourEditListView::SetTextToClipboard(const std::vector<CVelourEditObject*>& objects) {
    std::wstring text;
    CVelourView* last = nullptr;
    for (size_t i = 0; i < objects.size(); ++i) {
        CVelourView* view = objects[i]->GetEditView();
        if (i > 0 && view != last) text += L"\n";
        last = view;
        text += objects[i]->IsImage() ? std::wstring(L" ") : objects[i]->GetText();
    }
    CVelourDialog* owner = GetOwner();
    CVelourUIHelper::SetTextToClipboard(WithCrLf(text), owner != nullptr ? owner->GetHWND() : HWND(), TRUE);
}

// Text is gathered in pending, and each image flushes it as a Text child before its own Image
// child, so document order is kept. View boundaries add a literal backslash-n, the same escape
// EscapeLineFeeds writes. Example: "x", image P, "y" give Text "x", Image P, Text "y".
void CVelourEditListView::SetXMLToClipboard(const std::vector<CVelourEditObject*>& objects) {
    CXMLNode root;
    root.SetName(L"VelourEditViewXML");
    std::wstring pending;
    CVelourView* last = nullptr;
    for (size_t i = 0; i < objects.size(); ++i) {
        CVelourView* view = objects[i]->GetEditView();
        if (i > 0 && view != last) pending += L"\\n";
        last = view;
        if (auto* image = dynamic_cast<CEditImageObject*>(objects[i])) {
            if (!pending.empty()) root.AddChild(L"Text", pending);
            pending.clear();
            root.AddChild(L"Image", image->GetPath());
            continue;
        }
        pending += EscapeLineFeeds(objects[i]->GetText());
    }
    if (!pending.empty()) root.AddChild(L"Text", pending);
    std::wstring xml;
    VelourUI::NodeToString(root, xml);
    CVelourDialog* owner = GetOwner();
    CVelourUIHelper::SetXMLToClipboard(xml, owner != nullptr ? owner->GetHWND() : HWND(), FALSE);
}

BOOL CVelourEditListView::IsSaveAsEnable() {
    if (m_selCount != 1) return FALSE;
    const std::vector<CVelourEditObject*> selected = GetSelectedObjects();
    // True only when exactly one object is selected and that object is an image.
    return !selected.empty() && selected[0]->IsImage() ? TRUE : FALSE;
}

// Acts on the first selected image's view only; the method returns after that image even when it
// has no edit view.
void CVelourEditListView::SaveAs() {
    for (CVelourEditObject* object : GetSelectedObjects()) {
        if (!object->IsImage()) continue;
        if (CVelourView* view = object->GetEditView()) Edit()->SaveAs(view);
        return;
    }
}

// Asks only the view of the first selected image; an empty string means no image is selected or
// that image has no view.
std::wstring CVelourEditListView::GetSelectedImage() {
    for (CVelourEditObject* object : GetSelectedObjects()) {
        if (!object->IsImage()) continue;
        CVelourView* view = object->GetEditView();
        return view != nullptr ? Edit()->GetSelectedImage(view) : std::wstring();
    }
    return {};
}

// Appends each read-only edit view's images to images in sequence order.
void CVelourEditListView::GetAllImage(std::list<std::wstring>& images) {
    for (CVelourView* view : GetReadOnlyEditViews(FALSE)) Edit()->GetAllImage(view, images);
}

// After scrolling, each read-only edit view resets the visible state of its image objects.
void CVelourEditListView::SetScrollInfo(const ScrollInfo& info, BOOL vertical) {
    CVelourListView::SetScrollInfo(info, vertical);
    for (CVelourView* view : GetReadOnlyEditViews(FALSE)) Edit()->ResetImageObjectVisibleState(view);
}

}  // namespace UI
