// The edit context: content, selection, caret index, input rules.
#include "velourui/EditViewImpl.h"

#include "velourui/EditCaret.h"
#include "velourui/EditCommand.h"
#include "velourui/EditLayoutEngine.h"
#include "velourui/EditObjects.h"
#include "velourui/PaintHelper.h"
#include "velourui/StringHelper.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourEditView.h"
#include "velourui/VelourScrollView.h"
#include "velourui/VelourUI.h"
#include "velourui/XMLNode.h"
#include "plat/text.h"
#include "plat/user.h"

#include "velourui/RedrawLock.h"

#include <algorithm>
#include <optional>

namespace UI {

namespace {

bool InRange(wchar_t c, wchar_t a, wchar_t b) { return c >= a && c <= b; }
bool IsAsciiLetter(wchar_t c) { return InRange(c, L'a', L'z') || InRange(c, L'A', L'Z'); }
bool IsDigit(wchar_t c) { return InRange(c, L'0', L'9'); }

// Room between a drawn border and the text.
constexpr LONG kBorderPadding = 6;

}  // namespace

// The context starts with only its view; the caret and layout engines are created later by Init,
// so methods that need them check for null first.
CVelourEditViewImpl::CVelourEditViewImpl(CVelourScrollView* view) : m_pView(view) {}

// The caret is detached first so it no longer calls back into this context. m_vecObject holds
// non-owning pointers, while m_listAllObject owns every object. The owning list is swapped into a
// local before deleting, so the member is already empty while the objects are destroyed.
CVelourEditViewImpl::~CVelourEditViewImpl() {
    // The caret belongs to the view tree and may outlive this context.
    if (m_pCaret != nullptr) m_pCaret->DetachContext();
    m_pCaret = nullptr;
    delete m_pCommandManager;
    m_pCommandManager = nullptr;
    delete m_pEngine;
    m_pEngine = nullptr;
    m_vecObject.clear();
    m_pPressedLink = nullptr;
    std::vector<CVelourEditObject*> all;
    all.swap(m_listAllObject);
    for (CVelourEditObject* object : all) delete object;
}

// Attributes are read first because CreateEngines picks the engine from the multiline style bit
// that InitEditAttribute sets. The caret is created before the engines.
void CVelourEditViewImpl::Init(const CXMLNode& node) {
    InitEditAttribute(node);
    CreateCaret();
    CreateEngines();
}

// Does nothing without a view, or when a caret already exists, so calling it again cannot leak a
// second caret. A new caret starts at the current caret index.
void CVelourEditViewImpl::CreateCaret() {
    if (m_pView == nullptr || m_pCaret != nullptr) return;
    m_pCaret = new CVelourEditCaret(this, m_pView);
    m_pCaret->SetPos(m_caretIndex);
}

// Returns null when the scroll view is not an edit view; callers then fall back to this context's
// own settings.
CVelourEditView* CVelourEditViewImpl::GetEditViewObject() const { return dynamic_cast<CVelourEditView*>(m_pView); }

// The edit view's read-only flag takes precedence; this context's own flag is used only when no
// edit view exists.
BOOL CVelourEditViewImpl::IsViewReadOnly() const {
    if (CVelourEditView* view = GetEditViewObject()) return view->IsReadOnly();
    return IsReadOnly();
}

// Returns a null HWND when there is no view or no owning dialog.
HWND CVelourEditViewImpl::OwnerWindow() const {
    CVelourDialog* owner = m_pView != nullptr ? m_pView->GetOwner() : nullptr;
    return owner != nullptr ? owner->GetHWND() : HWND();
}

// Font color, limit and tips color go to the edit view when it exists, else to this context.
// AutoSelectAll and RedrawEditView take effect only with an edit view.
void CVelourEditViewImpl::InitEditAttribute(const CXMLNode& node) {
    std::wstring value;
    if (node.GetAttribute(L"RichEdit", value)) m_richEdit = CStringHelper::StringToBool(value);
    CVelourEditView* view = GetEditViewObject();
    if (node.GetAttribute(L"FontColor", value)) {
        if (view != nullptr) view->SetFontColor(value);
        else SetFontColor(value);
    }
    if (node.GetAttribute(L"Limit", value)) {
        if (view != nullptr) view->SetLimit(CStringHelper::StringToLong(value));
        else SetLimit(CStringHelper::StringToLong(value));
    }
    if (node.GetAttribute(L"AutoSelectAll", value) && view != nullptr)
        view->SetAutoSelectAll(CStringHelper::StringToBool(value));
    if (node.GetAttribute(L"RedrawEditView", value) && view != nullptr)
        view->SetRedrawEditView(CStringHelper::StringToBool(value));
    // Style and filter bits are only ever set here. An attribute that is absent or false leaves
    // the bit as it was, so "false" cannot clear a style.
    static const std::pair<const wchar_t*, UINT> styles[] = {
        {L"MultiLine", ES_VELOUR_MULTILINE}, {L"UpperCase", ES_VELOUR_UPPERCASE},
        {L"LowerCase", ES_VELOUR_LOWERCASE}, {L"Password", ES_VELOUR_PASSWORD},
        {L"ReadOnly", ES_VELOUR_READONLY},   {L"Number", ES_VELOUR_NUMBER},
    };
    // For example, MultiLine="true" ORs ES_VELOUR_MULTILINE into m_style.
    for (const auto& [name, bit] : styles)
        if (node.GetAttribute(name, value) && CStringHelper::StringToBool(value)) m_style |= bit;
    static const std::pair<const wchar_t*, UINT> filters[] = {
        {L"Letter", EF_VELOUR_LETTER}, {L"EnglishName", EF_VELOUR_ENGLISHNAME}, {L"Email", EF_VELOUR_EMAIL},
        {L"Mobile", EF_VELOUR_MOBILE}, {L"Phone", EF_VELOUR_PHONE},
    };
    for (const auto& [name, bit] : filters)
        if (node.GetAttribute(name, value) && CStringHelper::StringToBool(value)) m_filter |= bit;
    if (node.GetAttribute(L"TipsColor", value)) {
        if (view != nullptr) view->SetTipsColor(value);
        else SetTipsColor(value);
    }
}

// Any previous manager and engine are deleted first, so this can be re-run after the style
// changes. A single-line edit turns off mouse-wheel handling on its view.
void CVelourEditViewImpl::CreateEngines() {
    delete m_pCommandManager;
    delete m_pEngine;
    m_pCommandManager = new CEditCommandManager(this);
    if (IsMultiLine()) {
        m_pEngine = new CEditMultiLayoutEngine(this);
    } else {
        if (m_pView != nullptr) m_pView->SetHandleMouseWheel(FALSE);
        m_pEngine = new CEditSingleLayoutEngine(this);
    }
}

// ---- Input rules. ----

BOOL CVelourEditViewImpl::IsTextAccepted(const std::wstring& text) const {
    // Every character must pass every active rule, so combined rules intersect. For example, with
    // Number and Phone both set, '-' fails the Number check. Empty text is accepted.
    for (wchar_t c : text) {
        if ((m_style & ES_VELOUR_NUMBER) && !IsDigit(c)) return FALSE;
        if ((m_filter & EF_VELOUR_LETTER) && !IsAsciiLetter(c)) return FALSE;
        if ((m_filter & EF_VELOUR_ENGLISHNAME) && !(IsAsciiLetter(c) || c == L' ')) return FALSE;
        if ((m_filter & EF_VELOUR_EMAIL) &&
            !(IsAsciiLetter(c) || IsDigit(c) || c == L'_' || c == L'-' || c == L'@' || c == L'.'))
            return FALSE;
        if ((m_filter & EF_VELOUR_MOBILE) && !(IsDigit(c) || c == L'+' || c == L'-' || c == L'*')) return FALSE;
        if ((m_filter & EF_VELOUR_PHONE) && !(IsDigit(c) || c == L'-')) return FALSE;
    }
    return TRUE;
}

// ---- Inserting. ----

void CVelourEditViewImpl::AfterChange() {
    // Layout runs before the caret update because the caret rectangle is read from the laid-out
    // object rects.
    if (m_pEngine != nullptr) m_pEngine->Layout();
    UpdateCaret();
    RedrawView();
}

void CVelourEditViewImpl::InsertText(const std::wstring& text, BOOL highlight, const std::wstring& fontStyle,
                                     const std::wstring& fontColor) {
    // Empty text returns here without moving the caret or laying out.
    if (text.empty()) return;
    InsertText(text, m_caretIndex, highlight, fontStyle, fontColor);
}

void CVelourEditViewImpl::InsertText(const std::wstring& text, int32_t index, BOOL highlight,
                                     const std::wstring& fontStyle, const std::wstring& fontColor) {
    // The caret moves to index even when the text is later rejected. Rejected text then returns
    // without layout or redraw.
    SetCaretIndex(index);
    std::wstring t = text;
    if (!t.empty()) {
        if (!IsTextAccepted(t)) return;
        // Case conversion happens after the filter check; lowercase wins when both case styles are
        // set.
        if (m_style & ES_VELOUR_LOWERCASE)
            CStringHelper::MakeLower(t);
        else if (m_style & ES_VELOUR_UPPERCASE)
            CStringHelper::MakeUpper(t);
        // The insert command works at the caret index set above.
        if (m_pCommandManager != nullptr)
            m_pCommandManager->Execute(new CEditInsertTextCommand(std::move(t), highlight, fontStyle, fontColor));
    }
    AfterChange();
}

void CVelourEditViewImpl::AppendText(const std::wstring& text, BOOL highlight, const std::wstring& fontStyle,
                                     const std::wstring& fontColor) {
    // Appending is inserting at the current object count, which leaves the caret at the end.
    InsertText(text, static_cast<int32_t>(m_vecObject.size()), highlight, fontStyle, fontColor);
}

void CVelourEditViewImpl::InsertHyperlink(const std::wstring& text, UINT id, BOOL highlight,
                                          const std::wstring& fontStyle, const std::wstring& fontColor) {
    // Hyperlinks skip the input filters and case conversion and go in at the current caret.
    if (m_pCommandManager != nullptr)
        m_pCommandManager->Execute(new CEditInsertHyperlinkCommand(text, id, highlight, fontStyle, fontColor));
    AfterChange();
}

void CVelourEditViewImpl::InsertHyperlink(const std::wstring& text, int32_t index, UINT id, BOOL highlight,
                                          const std::wstring& fontStyle, const std::wstring& fontColor) {
    SetCaretIndex(index);
    InsertHyperlink(text, id, highlight, fontStyle, fontColor);
}

void CVelourEditViewImpl::AppendHyperlink(const std::wstring& text, UINT id, BOOL highlight,
                                          const std::wstring& fontStyle, const std::wstring& fontColor) {
    InsertHyperlink(text, static_cast<int32_t>(m_vecObject.size()), id, highlight, fontStyle, fontColor);
}

void CVelourEditViewImpl::InsertImage(const std::wstring& path, BOOL clickable) {
    if (m_pCommandManager != nullptr) m_pCommandManager->Execute(new CEditInsertImageCommand(path, clickable));
    AfterChange();
}

void CVelourEditViewImpl::InsertImage(const std::wstring& path, int32_t index, BOOL clickable) {
    SetCaretIndex(index);
    InsertImage(path, clickable);
}

void CVelourEditViewImpl::AppendImage(const std::wstring& path, BOOL clickable) {
    InsertImage(path, static_cast<int32_t>(m_vecObject.size()), clickable);
}

void CVelourEditViewImpl::InsertView(CVelourView* view) {
    // The caller hands the view over in both branches; with no command manager it is deleted here.
    if (m_pCommandManager != nullptr)
        m_pCommandManager->Execute(new CEditInsertViewCommand(view));
    else
        delete view;
    AfterChange();
}

void CVelourEditViewImpl::InsertView(CVelourView* view, int32_t index) {
    SetCaretIndex(index);
    InsertView(view);
}

void CVelourEditViewImpl::AppendView(CVelourView* view) {
    InsertView(view, static_cast<int32_t>(m_vecObject.size()));
}

void CVelourEditViewImpl::InsertNewLine() {
    // The new line goes in at the current caret index.
    if (m_pCommandManager != nullptr) m_pCommandManager->Execute(new CEditInsertNewLineCommand());
    AfterChange();
}

void CVelourEditViewImpl::SetText(const std::wstring& text) {
    // The redraw lock, when taken, covers every step below and is released when the function
    // returns.
    std::optional<CRedrawLock> lock;
    if (m_pView != nullptr) lock.emplace(m_pView);
    // Undo history is cleared before the objects below are freed.
    if (m_pCommandManager != nullptr) m_pCommandManager->Clear();
    // The pressed link is one of the objects about to go.
    m_pPressedLink = nullptr;
    m_vecObject.clear();
    // A full relayout is forced since every old object goes.
    m_dirty = LayoutDirty::All;
    std::vector<CVelourEditObject*> all;
    all.swap(m_listAllObject);
    for (CVelourEditObject* object : all) delete object;
    m_selCount = 0;
    // The text is inserted at 0 and the caret is then moved to the end of the new content.
    SetCaretIndex(0);
    InsertText(text, 0, FALSE, L"", L"");
    SetCaretIndex(static_cast<int32_t>(m_vecObject.size()));
    UpdateCaret();
    // Empty text inserts nothing, so the change is reported here directly.
    if (text.empty()) NotifyTextChange();
}

// ---- Used by the commands. ----

void CVelourEditViewImpl::InsertObject(CVelourEditObject* object) {
    if (object == nullptr) return;
    // The caret is clamped to [0, size] before it is used as the insertion point.
    int32_t c = std::clamp<int32_t>(m_caretIndex, 0, static_cast<int32_t>(m_vecObject.size()));
    m_vecObject.insert(static_cast<size_t>(c), object);
    // Dirty tracking keeps one half-open range [lo, hi) of indices that need layout, unless the
    // whole document is already marked. For example, with dirty [2,5) and an insert at 3, hi
    // shifts to 6, giving [2,6). With an insert at 7 instead, hi becomes max(5,8), giving [2,8).
    if (m_dirty == LayoutDirty::None) {
        m_dirty = LayoutDirty::Range;
        m_dirtyLo = c;
        m_dirtyHi = c + 1;
    } else if (m_dirty == LayoutDirty::Range) {
        m_dirtyLo = std::min(m_dirtyLo, c);
        m_dirtyHi = std::max(m_dirtyHi >= c ? m_dirtyHi + 1 : m_dirtyHi, c + 1);
    }
    object->SetVisible(TRUE);
    // Putting the caret after the new object keeps successive inserts in order.
    SetCaretIndex(c + 1);
}

// first and last are inclusive and are clamped to the existing objects; an empty range after
// clamping does nothing.
void CVelourEditViewImpl::RemoveRange(int32_t first, int32_t last) {
    const int32_t n = static_cast<int32_t>(m_vecObject.size());
    first = std::max(first, 0);
    last = std::min(last, n - 1);
    if (first > last) return;
    for (int32_t i = first; i <= last; ++i) {
        m_vecObject[i]->SetVisible(FALSE);
        m_vecObject[i]->DetachFromLine();
    }
    m_vecObject.erase(static_cast<size_t>(first), static_cast<size_t>(last) + 1);
    // Dirty [2,8) with 3..4 removed (k=2) becomes [2,6). Dirty [2,4) with 3..6 removed (k=4)
    // becomes [2,3). From None, an empty range at first is recorded so the seam still gets relaid.
    const int32_t k = last - first + 1;
    if (m_dirty == LayoutDirty::None) {
        m_dirty = LayoutDirty::Range;
        m_dirtyLo = m_dirtyHi = first;
    } else if (m_dirty == LayoutDirty::Range) {
        int32_t hi = m_dirtyHi >= first + k ? m_dirtyHi - k : std::min(m_dirtyHi, first);
        m_dirtyHi = std::max(hi, first);
        m_dirtyLo = std::min(m_dirtyLo, first);
    }
    NotifyTextChange();
}

void CVelourEditViewImpl::ReserveObjects(size_t count) {
    const size_t wanted = m_listAllObject.size() + count;
    // The owning list grows to at least double its capacity, so repeated reserves stay amortised.
    // m_vecObject is asked to make room for count more objects through its reserve_gap.
    if (m_listAllObject.capacity() < wanted) m_listAllObject.reserve(std::max(wanted, 2 * m_listAllObject.capacity()));
    m_vecObject.reserve_gap(count);
}

void CVelourEditViewImpl::AddEditObject(CVelourEditObject* object) {
    // Every created object must be registered here; this list owns them and frees them in SetText
    // and the destructor, while m_vecObject holds only the shown ones.
    if (object != nullptr) m_listAllObject.push_back(object);
}

CVelourEditObject* CVelourEditViewImpl::GetEditObject(int32_t index) const {
    // Returns null for any index outside the shown objects.
    if (index < 0 || index >= static_cast<int32_t>(m_vecObject.size())) return nullptr;
    return m_vecObject[index];
}

void CVelourEditViewImpl::NotifyTextChange() {
    // Nothing is sent when notices are turned off or the owning dialog has not finished
    // initialising. The view id goes in wParam and the view pointer in lParam.
    if (m_pView == nullptr || !m_notifyTextChange) return;
    CVelourDialog* owner = m_pView->GetOwner();
    if (owner == nullptr || !owner->IsInitDialogFinish()) return;
    owner->SendMessageW(WM_VELOUR_EDIT_TEXT_CHANGE, static_cast<WPARAM>(m_pView->GetId()),
                        reinterpret_cast<LPARAM>(m_pView));
}

// Reads and resets the dirty state in one step, so each change is handed out only once. lo and hi
// mean something only when Range is returned.
CVelourEditViewImpl::LayoutDirty CVelourEditViewImpl::TakeLayoutDirty(int32_t& lo, int32_t& hi) {
    const LayoutDirty dirty = m_dirty;
    lo = m_dirtyLo;
    hi = m_dirtyHi;
    m_dirty = LayoutDirty::None;
    return dirty;
}

void CVelourEditViewImpl::Refresh() {
    if (m_pEngine != nullptr) m_pEngine->Layout();
    UpdateCaret();
    // Unlike AfterChange, a refresh also drops the selection and does not redraw.
    ResetSelection();
}

void CVelourEditViewImpl::Undo() {
    if (m_pCommandManager != nullptr) m_pCommandManager->Undo();
}

void CVelourEditViewImpl::Redo() {
    if (m_pCommandManager != nullptr) m_pCommandManager->Redo();
}

// ---- Deleting. ----

void CVelourEditViewImpl::DeleteAt(int32_t index) { DeleteRange(index, index); }

// last is inclusive. The selection count is recomputed after layout because deleted objects may
// have been selected. Redrawing is left to the callers.
void CVelourEditViewImpl::DeleteRange(int32_t first, int32_t last) {
    if (m_pCommandManager != nullptr) m_pCommandManager->Execute(new CEditDeleteCommand(first, last));
    if (m_pEngine != nullptr) m_pEngine->Layout();
    UpdateSelCount();
}

void CVelourEditViewImpl::Delete() {
    // Checks this context's own read-only flag, not the view's.
    if (IsReadOnly()) return;
    if (IsSelected()) {
        int32_t first = 0, last = 0;
        GetSel(first, last);
        // GetSel returns a half-open range, so last - 1 turns it into the inclusive end
        // DeleteRange expects.
        DeleteRange(first, last - 1);
        SetCaretPos(first);
    } else if (m_caretIndex < static_cast<int32_t>(m_vecObject.size())) {
        // A whole character: a base with its marks, an emoji sequence.
        DeleteRange(m_caretIndex, NextCaretStop(m_caretIndex) - 1);
    }
    RedrawView();
}

void CVelourEditViewImpl::DeleteBackward() {
    if (IsReadOnly()) return;
    if (IsSelected()) {
        Delete();
        return;
    }
    // Backspace removes a whole cluster. For example, with the caret at 5 and the previous stop at
    // 3, objects 3..4 are deleted and the caret lands on 3.
    const int32_t c = m_caretIndex;
    if (c > 0) {
        const int32_t p = PrevCaretStop(c);
        DeleteRange(p, c - 1);
        SetCaretIndex(p);
        UpdateCaret();
    }
    RedrawView();
}

void CVelourEditViewImpl::Clear() {
    // Clearing goes through the selection, so it honours read-only like Delete.
    SelectAll();
    Delete();
}

void CVelourEditViewImpl::RemoveObject(CVelourEditObject* object) {
    auto it = std::find(m_vecObject.begin(), m_vecObject.end(), object);
    if (it == m_vecObject.end()) return;
    (*it)->SetVisible(FALSE);
    (*it)->DetachFromLine();
    // The object is found by pointer; one that is not shown is ignored.
    m_vecObject.erase(it.Index(), it.Index() + 1);
    m_dirty = LayoutDirty::All;
    // The caret steps back by one wherever the object was; SetCaretIndex keeps it from going below
    // 0.
    SetCaretIndex(m_caretIndex - 1);
    NotifyTextChange();
}

// ---- Reading. ----

std::wstring CVelourEditViewImpl::GetText() const {
    return GetTextInRange(0, static_cast<int32_t>(m_vecObject.size()));
}

// Reads the half-open range [first, last), clamped to the content. Images and views each
// contribute one space.
std::wstring CVelourEditViewImpl::GetTextInRange(int32_t first, int32_t last) const {
    std::wstring text;
    first = std::max(first, 0);
    last = std::min(last, static_cast<int32_t>(m_vecObject.size()));
    for (int32_t i = first; i < last; ++i) {
        const CVelourEditObject* object = m_vecObject[i];
        text += (object->IsImage() || object->IsView()) ? std::wstring(L" ") : object->GetText();
    }
    return text;
}

// Results are keyed by object index and added to whatever the map already holds; the map is not
// cleared.
void CVelourEditViewImpl::GetAllImage(std::map<int32_t, std::wstring>& images) const {
    for (size_t i = 0; i < m_vecObject.size(); ++i)
        if (m_vecObject[i]->IsImage()) images[static_cast<int32_t>(i)] = m_vecObject[i]->GetText();
}

void CVelourEditViewImpl::GetAllView(std::map<int32_t, CVelourView*>& views) const {
    for (size_t i = 0; i < m_vecObject.size(); ++i)
        if (m_vecObject[i]->IsView())
            views[static_cast<int32_t>(i)] = static_cast<CEditViewObject*>(m_vecObject[i])->GetView();
}

std::wstring CVelourEditViewImpl::GetImageInRange(int32_t first, int32_t last) const {
    // Only a range of exactly one object that is an image yields its text; anything else yields an
    // empty string.
    if (last != first + 1) return L"";
    const CVelourEditObject* object = GetEditObject(first);
    return (object != nullptr && object->IsImage()) ? object->GetText() : std::wstring();
}

std::wstring CVelourEditViewImpl::GetSelectedImage() const {
    // An image is returned only when exactly one object is selected and that object is an image.
    if (m_selCount != 1) return L"";
    for (const CVelourEditObject* object : m_vecObject)
        if (object->IsSelected()) return object->IsImage() ? object->GetText() : std::wstring();
    return L"";
}

BOOL CVelourEditViewImpl::IsSaveAsEnable() const { return GetSelectedImage().empty() ? FALSE : TRUE; }

// ---- Selection. ----

void CVelourEditViewImpl::GetSel(int32_t& first, int32_t& last) const {
    // Finds the first contiguous run of selected objects as a half-open range; selected 3, 4, 5
    // give first 3 and last 6. With nothing selected, first and last are left untouched.
    const int32_t n = static_cast<int32_t>(m_vecObject.size());
    for (int32_t i = 0; i < n; ++i) {
        if (!m_vecObject[i]->IsSelected()) continue;
        int32_t j = i;
        while (j < n && m_vecObject[j]->IsSelected()) ++j;
        first = i;
        last = j;
        return;
    }
}

// Selects the half-open range [first, last) and clears every other object; bounds need not lie
// inside the content.
void CVelourEditViewImpl::SetSel(int32_t first, int32_t last) {
    UINT count = 0;
    for (size_t i = 0; i < m_vecObject.size(); ++i) {
        const int32_t index = static_cast<int32_t>(i);
        const BOOL on = (index >= first && index < last) ? TRUE : FALSE;
        m_vecObject[i]->SetSelected(on);
        count += on ? 1 : 0;
    }
    m_selCount = count;
}

void CVelourEditViewImpl::SetSelAll() {
    for (CVelourEditObject* object : m_vecObject) object->SetSelected(TRUE);
    m_selCount = static_cast<UINT>(m_vecObject.size());
}

void CVelourEditViewImpl::SelectAll() {
    SetSelAll();
    // After select-all the caret sits at the end.
    SetCaretPos(static_cast<int32_t>(m_vecObject.size()));
    RedrawView();
}

void CVelourEditViewImpl::SetSelNone() {
    // Skips the pass over all objects when nothing is selected.
    if (m_selCount != 0) ResetSelection();
}

void CVelourEditViewImpl::ResetSelection() {
    for (CVelourEditObject* object : m_vecObject) object->SetSelected(FALSE);
    m_selCount = 0;
}

void CVelourEditViewImpl::UpdateSelCount() {
    UINT count = 0;
    for (const CVelourEditObject* object : m_vecObject) count += object->IsSelected() ? 1 : 0;
    m_selCount = count;
}

// ---- Caret. ----

void CVelourEditViewImpl::SetCaretIndex(int32_t index) {
    // Negative indices clamp to 0 and there is no upper clamp here. The anchor follows the caret
    // only while nothing is selected, so it stays put while a selection is extended.
    m_caretIndex = std::max(index, 0);
    if (m_pCaret != nullptr) m_pCaret->SetPos(m_caretIndex);
    if (m_selCount == 0) m_anchor = static_cast<UINT>(m_caretIndex);
}

void CVelourEditViewImpl::SetCaretPos(int32_t index) {
    // Same as SetCaretIndex, plus moving the drawn caret.
    SetCaretIndex(index);
    UpdateCaret();
}

void CVelourEditViewImpl::UpdateCaret() {
    if (m_pCaret != nullptr) m_pCaret->UpdatePosition();
}

// The bottom-right corner of the caret rectangle.
CPoint CVelourEditViewImpl::GetPointFromIndex(int32_t index) {
    const CRect r = GetCaretRectFromIndex(index);
    return CPoint(r.right, r.bottom);
}

CRect CVelourEditViewImpl::GetCaretRect() const { return m_pCaret != nullptr ? m_pCaret->GetRect() : CRect(); }

void CVelourEditViewImpl::ShowCaret(BOOL show) {
    if (m_pCaret != nullptr) m_pCaret->Show(show);
}

void CVelourEditViewImpl::SetFocusState(BOOL focus) {
    ShowCaret(focus);
    // On losing focus, any pending IME composition in the owner window is cancelled.
    if (focus) return;
    const HWND owner = OwnerWindow();
    if (!owner) return;
    if (HIMC context = ::ImmGetContext(owner)) {
        ::ImmNotifyIME(context, NI_COMPOSITIONSTR, CPS_CANCEL, 0);
        ::ImmReleaseContext(owner, context);
    }
}

BOOL CVelourEditViewImpl::IsCaretStop(int32_t index) const {
    const int32_t n = static_cast<int32_t>(m_vecObject.size());
    // Both ends of the content are always caret stops.
    if (index <= 0 || index >= n) return TRUE;
    // A window around the index is enough to find its cluster.
    constexpr int32_t kReach = 16;
    const int32_t lo = std::max(0, index - kReach);
    const int32_t hi = std::min(n, index + kReach);
    std::wstring text;
    size_t at = 0;
    for (int32_t i = lo; i < hi; ++i) {
        // at is the text offset where the object at index begins.
        if (i == index) at = text.size();
        const CVelourEditObject* object = m_vecObject[i];
        // Images and views become U+FFFC, and an empty text object becomes a space, so every
        // object adds at least one character.
        if (object->IsImage() || object->IsView())
            text.push_back(L'\xFFFC');
        else {
            std::wstring t = object->GetText();
            text += t.empty() ? std::wstring(1, L' ') : t;
        }
    }
    const std::vector<bool> stops = plat::CursorStops(text);
    // An offset beyond the returned vector counts as not a stop.
    return at < stops.size() && stops[at] ? TRUE : FALSE;
}

int32_t CVelourEditViewImpl::PrevCaretStop(int32_t index) const {
    // Steps back from index - 1 and stops at 0 at the latest.
    int32_t i = std::max(index - 1, 0);
    while (i > 0 && !IsCaretStop(i)) --i;
    return i;
}

int32_t CVelourEditViewImpl::NextCaretStop(int32_t index) const {
    const int32_t n = static_cast<int32_t>(m_vecObject.size());
    // Steps forward from index + 1 and stops at the object count at the latest.
    int32_t i = std::min(index + 1, n);
    while (i < n && !IsCaretStop(i)) ++i;
    return i;
}

CRect CVelourEditViewImpl::GetCaretRectFromIndex(int32_t index) {
    const int32_t h = m_defaultLineHeight;
    const int32_t n = static_cast<int32_t>(m_vecObject.size());
    // For index 1..n the caret sits on the right edge of object index-1, bottom-aligned, with the
    // default line height. Objects wider than 1 lose a pixel so the caret stays inside.
    if (index > 0 && n > 0 && index <= n) {
        CRect r = m_vecObject[index - 1]->GetRect();
        r.top = r.bottom - h;
        if (r.Width() > 1) r.right -= 1;
        return r;
    }
    const CRect cr = GetViewClientRect();
    CRect r;
    r.left = r.right = cr.left;
    // For empty content in a single-line edit the caret is vertically centred. For example, with
    // h=16 in a client rect of height 30 starting at 0, top is 7 and bottom is 23.
    if (n == 0) {
        r.top = IsMultiLine() ? cr.top : cr.top + (cr.Height() - h) / 2;
        r.bottom = r.top + h;
        return r;
    }
    const CRect line = GetTextRect(0);
    if (IsMultiLine()) {
        r.top = line.bottom - h;
        r.bottom = line.bottom;
    } else {
        r.top = line.top + (line.Height() - h) / 2;
        r.bottom = r.top + h;
    }
    return r;
}

// ---- Geometry. ----

CRect CVelourEditViewImpl::GetClientRect() const {
    if (m_pView == nullptr) return CRect();
    CRect r = m_pView->GetRect();
    const std::wstring image = m_pView->GetImage();
    // A background image's patch insets define the text area. Otherwise a border shrinks it by 6
    // on each side and 1 at top and bottom.
    if (!image.empty()) {
        const CPatch p = VelourUI::GetImagePatch(image);
        r.left += p.left;
        r.top += p.top;
        r.right -= p.right;
        r.bottom -= p.bottom;
    } else if (!m_pView->GetBorderColor().empty()) {
        // The text keeps clear of a drawn border.
        r.InflateRect(-kBorderPadding, -1, -kBorderPadding, -1);
    }
    return r;
}

CRect CVelourEditViewImpl::GetViewClientRect() const {
    CRect r = GetClientRect();
    if (m_pView == nullptr) return r;
    // Room for a showing bar, as the scroll view leaves it.
    const CRect whole = m_pView->GetRect();
    // The gap between the whole rect and the scroll view's client rect is the room taken by a
    // showing scrollbar.
    const CRect client = m_pView->CVelourScrollView::GetClientRect();
    r.right -= whole.right - client.right;
    r.bottom -= whole.bottom - client.bottom;
    return r;
}

void CVelourEditViewImpl::GetWrapContentSize(CSize& size) {
    if (m_pEngine == nullptr) return;
    m_pEngine->GetContentSize(size);
    // Background image patch margins are added so the size covers the whole view.
    if (m_pView != nullptr && !m_pView->GetImage().empty()) {
        const CPatch p = VelourUI::GetImagePatch(m_pView->GetImage());
        size.cx += p.left + p.right;
        size.cy += p.top + p.bottom;
    }
}

void CVelourEditViewImpl::SetRect(const CRect& rect) {
    // An empty rect is ignored with no layout.
    if (rect.IsRectEmpty()) return;
    if (m_pEngine != nullptr) m_pEngine->Layout();
    UpdateCaret();
}

void CVelourEditViewImpl::SetScrollInfo(const ScrollInfo& info) {
    if (m_pEngine != nullptr) m_pEngine->UpdateVisibleObjects(info);
}

void CVelourEditViewImpl::ResetScrollInfo() {
    if (m_pEngine != nullptr) m_pEngine->UpdateScrollRange();
}

void CVelourEditViewImpl::SetFontStyle(const std::wstring& fontStyle) {
    m_fontStyle = fontStyle;
    // Cached character sizes belong to the old font and are dropped before objects are resized.
    m_charSizes.clear();
    for (CVelourEditObject* object : m_vecObject) object->UpdateSize();
    m_dirty = LayoutDirty::All;
    if (m_pView != nullptr) m_pView->SetRect(m_pView->GetRect());
    // Measuring every ASCII letter takes the tallest glyphs into account for the default line
    // height.
    const CSize size = VelourUI::MesureSize(
        RECT{}, L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ", m_fontStyle, FALSE);
    m_defaultLineHeight = size.cy;
    UpdateCaret();
}

CSize CVelourEditViewImpl::MesureText(const std::wstring& text) {
    // Only single characters are cached, keyed by the character; longer text is measured every
    // time. The cache is valid only for the current font.
    if (text.size() != 1) return VelourUI::MesureSize(RECT{}, text, m_fontStyle, FALSE);
    const auto found = m_charSizes.find(text[0]);
    if (found != m_charSizes.end()) return found->second;
    const CSize size = VelourUI::MesureSize(RECT{}, text, m_fontStyle, FALSE);
    m_charSizes.emplace(text[0], size);
    return size;
}

int32_t CVelourEditViewImpl::GetLineCount() { return m_pEngine ? m_pEngine->GetLineCount() : 0; }

int32_t CVelourEditViewImpl::GetLineFromIndex(int32_t index) {
    return m_pEngine ? m_pEngine->GetLineFromIndex(index) : 0;
}

int32_t CVelourEditViewImpl::GetLineHeight(int32_t line) {
    return m_pEngine ? m_pEngine->GetLineHeight(line) : m_defaultLineHeight;
}

CRect CVelourEditViewImpl::GetTextRect(int32_t line) { return m_pEngine ? m_pEngine->GetTextRect(line) : CRect(); }

int32_t CVelourEditViewImpl::GetIndexFromPoint(const CPoint& point) {
    // Without an engine every point maps to index 0.
    return m_pEngine ? m_pEngine->HitTest(point) : 0;
}

CVelourEditObject* CVelourEditViewImpl::HitTest(const CPoint& point) {
    if (m_vecObject.empty()) return nullptr;
    const int32_t i = GetIndexFromPoint(point);
    const int32_t n = static_cast<int32_t>(m_vecObject.size());
    // The engine's index may be the object at the point or the one just after it, so both object i
    // and object i-1 are checked.
    if (i < n && m_vecObject[i]->GetRect().PtInRect(point)) return m_vecObject[i];
    if (i > 0 && i <= n && m_vecObject[i - 1]->GetRect().PtInRect(point)) return m_vecObject[i - 1];
    return nullptr;
}

void CVelourEditViewImpl::DrawEditClient(HDC hdc) {
    if (m_pView == nullptr) return;
    // Empty content shows the tips text in the tips color instead, vertically centred for a
    // single-line edit.
    if (m_vecObject.empty()) {
        const UINT format = IsMultiLine() ? 0 : (DT_SINGLELINE | DT_VCENTER);
        CPaintHelper::DrawTextW(hdc, GetViewClientRect(), m_pView->GetTips(), m_fontStyle, m_tipsColor, format);
        return;
    }
    if (m_pEngine != nullptr) m_pEngine->Draw(hdc);
}

void CVelourEditViewImpl::ResetImageObjectVisibleState() {
    for (CVelourEditObject* object : m_vecObject)
        if (object->IsImage()) static_cast<CEditImageObject*>(object)->ResetVisibleState();
}

void CVelourEditViewImpl::RedrawCaretOver(CEditImageObject* image) {
    if (m_pCaret == nullptr || image == nullptr) return;
    const CRect r = image->GetRect();
    const CRect k = m_pCaret->GetRect();
    // Overlap here means the caret's left edge lies within the image horizontally and its top or
    // bottom edge lies within it vertically.
    const bool x = r.left <= k.left && k.left <= r.right;
    const bool y = (r.top <= k.top && k.top <= r.bottom) || (r.top <= k.bottom && k.bottom <= r.bottom);
    if (x && y) m_pCaret->RedrawView(TRUE);
}

void CVelourEditViewImpl::MakeIndexVisible(int32_t index) {
    const int32_t n = static_cast<int32_t>(m_vecObject.size());
    if (index < 0 || index >= n || m_pView == nullptr) return;
    CVelourEditObject* object = m_vecObject[index];
    const ScrollInfo v = m_pView->GetScrollInfo(TRUE);
    const ScrollInfo h = m_pView->GetScrollInfo(FALSE);
    const CRect a = GetClientRect();
    // Returns early when GetVisibleState reports 2 for this object.
    if (object->GetVisibleState(GetViewClientRect(), v, h) == 2) return;
    CRect r = object->GetRect();
    // Only horizontal scrolling is adjusted. For example, with a.left 10, nPos 50 and the offset
    // r.left at 4, the new position is 44.
    r.OffsetRect(-h.nPos, 0);
    if (r.left < a.left)
        m_pView->SetScrollPos(h.nPos + r.left - a.left, FALSE);
    else if (r.right > a.right)
        m_pView->SetScrollPos(h.nPos + r.right - a.right, FALSE);
}

void CVelourEditViewImpl::RedrawView() {
    if (m_pView != nullptr) m_pView->RedrawView(TRUE);
}

std::wstring CVelourEditViewImpl::GetFontColor() const {
    // A disabled view always reports the disabled color key instead of its own color.
    if (m_pView != nullptr && !m_pView->IsEnable()) return L"ID_COLOR_DISABLE";
    return m_fontColor;
}

}  // namespace UI
