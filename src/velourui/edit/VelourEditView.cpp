// The edit views: the front-end that forwards to the edit context, the
// field that turns into a label when unfocused, and the read-only text view
// that can be switched into editing.
#include "velourui/VelourEditView.h"

#include "plat/dnd.h"
#include "plat/text.h"
#include "plat/user.h"
#include "velourui/AutoRun.h"
#include "velourui/DataObject.h"
#include "velourui/DropSource.h"
#include "velourui/EditCaret.h"
#include "velourui/EditLayoutEngine.h"
#include "velourui/EditObjects.h"
#include "velourui/EditViewImpl.h"
#include "velourui/PaintHelper.h"
#include "velourui/RedrawLock.h"
#include "velourui/StringHelper.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourFactory.h"
#include "velourui/VelourUI.h"
#include "velourui/VelourUIHelper.h"
#include "velourui/XMLNode.h"

#include <cstdlib>
#include <cstring>
#include <optional>

namespace UI {

namespace {

void Register() {
    // Registers the three class names with the factory so that layout XML can create these views
    // by name.
    CVelourFactory::GetInstance()->Register("CVelourEditView", &CVelourEditView::Create);
    CVelourFactory::GetInstance()->Register("CVelourEditViewEx", &CVelourEditViewEx::Create);
    CVelourFactory::GetInstance()->Register("CVelourEditTextView", &CVelourEditTextView::Create);
}
// The static object makes the registration run while static objects are initialised.
const CAutoRun s_register(&Register);

// A press must move this far before it becomes a drag of the selection.
constexpr int32_t kDragDistance = 4;

// Text for other programs rides the drag as UTF-8.
void AddDragText(CDataObject* data, const std::wstring& text) {
    const std::string utf8 = plat::WideToUtf8(text);
    // GPTR gives fixed, zero-filled memory; the +1 leaves room for the terminating NUL copied just
    // below.
    HGLOBAL block = GlobalAlloc(GPTR, utf8.size() + 1);
    if (block == nullptr) return;
    std::memcpy(GlobalLock(block), utf8.c_str(), utf8.size() + 1);
    GlobalUnlock(block);
    FORMATETC format{};
    format.cfFormat = CF_TEXT;
    format.dwAspect = DVASPECT_CONTENT;
    format.lindex = -1;
    format.tymed = TYMED_HGLOBAL;
    STGMEDIUM medium{};
    medium.tymed = TYMED_HGLOBAL;
    medium.hGlobal = block;
    // Passing TRUE hands the block to the data object when SetData succeeds; on failure it is
    // freed here.
    if (FAILED(data->SetData(&format, &medium, TRUE))) GlobalFree(block);
}

}  // namespace

// ---------------------------------------------------------------------------
// CVelourEditView

CVelourEditView::CVelourEditView(CVelourView* parent) : CVelourScrollView(parent) {
    SetCursor(static_cast<int32_t>(IDC_IBEAM));
    // New edit views start with an I-beam cursor, XML as the drag type and the menu from
    // EditMenu.xml.
    SetDrag(CStringHelper::StringToDrag(L"XML"));
    SetMenu(L"EditMenu.xml");
    // The view is added to the owner dialog only if an owner is known at construction.
    if (CVelourDialog* owner = GetOwner()) owner->AddEditView(this);
}

CVelourEditView::~CVelourEditView() {
    // The cached background DC and bitmap are created by DrawEditBkg; they are freed here along
    // with the context.
    if (m_hEditBkgBitmap != nullptr) ::DeleteObject(m_hEditBkgBitmap);
    if (m_hEditBkgDC != nullptr) ::DeleteDC(m_hEditBkgDC);
    delete m_pImpl;
    m_pImpl = nullptr;
}

CVelourView* CVelourEditView::Create(CVelourView* parent) { return new CVelourEditView(parent); }

std::wstring CVelourEditView::GetClassNameW() const { return L"CVelourEditView"; }

void CVelourEditView::InitAttribute(const CXMLNode& node) {
    CVelourScrollView::InitAttribute(node);
    // The context is created on the first InitAttribute. Before that, the forwarders return
    // defaults, and colours or limits set earlier are held only in members, which are pushed in
    // here.
    if (m_pImpl == nullptr) {
        m_pImpl = new CVelourEditViewImpl(this);
        m_pImpl->SetLimit(m_limit);
        m_pImpl->SetNotifyTextChange(m_notifyTextChange);
        m_pImpl->SetFontColor(m_fontColor);
        m_pImpl->SetLinkFontColor(m_linkFontColor);
        m_pImpl->SetSelFontColor(m_selFontColor);
        m_pImpl->SetSelBkgColor(m_selBkgColor);
        m_pImpl->SetTipsColor(m_tipsColor);
        m_pImpl->Init(node);
    } else {
        // Later calls re-read the edit attributes into the existing context.
        m_pImpl->InitEditAttribute(node);
    }
    // Runs after the context exists so the font reaches it.
    SetFontStyle(m_fontStyle, m_linkFontStyle);
    std::wstring text;
    // The Text attribute is passed through VelourUI::GetString before it is set.
    if (node.GetAttribute(L"Text", text)) SetText(VelourUI::GetString(text));
}

void CVelourEditView::InitEditAttribute(const CXMLNode& node) {
    if (m_pImpl != nullptr) m_pImpl->InitEditAttribute(node);
}

void CVelourEditView::SetText(const std::wstring& text) {
    if (m_pImpl != nullptr) m_pImpl->SetText(text);
}

std::wstring CVelourEditView::GetText() const { return m_pImpl != nullptr ? m_pImpl->GetText() : std::wstring(); }

void CVelourEditView::SetRect(const CRect& rect) {
    CVelourScrollView::SetRect(rect);
    // An empty rectangle is not passed on, so the context keeps its last layout.
    if (m_pImpl != nullptr && !rect.IsRectEmpty()) m_pImpl->SetRect(rect);
}

CRect CVelourEditView::GetClientRect() const {
    if (m_pImpl == nullptr) return CVelourScrollView::GetClientRect();
    // The text area (the background image's insets off) less the room of a
    // showing bar: the same rectangle the engine lays out and draws in.
    return m_pImpl->GetViewClientRect();
}

void CVelourEditView::SetEnable(BOOL enable) {
    if (!enable) {
        CVelourDialog* owner = GetOwner();
        // Disabling a focused view first takes the focus off it.
        if (owner != nullptr && owner->GetFocusView() == this) owner->SetFocusView(nullptr);
    }
    CVelourScrollView::SetEnable(enable);
}

void CVelourEditView::GetWrapContentSize(CSize& size) {
    if (m_pImpl != nullptr) m_pImpl->GetWrapContentSize(size);
}

// A read-only view lets Tab move on to the next control.
BOOL CVelourEditView::IsHandleTabKeyDown() const { return IsReadOnly() ? FALSE : TRUE; }

CVelourView* CVelourEditView::HitTest(const CPoint& point) {
    // Outside the text area, for example over a bar, the base hit test applies. Inside it, only an
    // embedded view is returned, never the edit view itself.
    if (!GetClientRect().PtInRect(point)) return CVelourScrollView::HitTest(point);
    if (m_pImpl == nullptr) return nullptr;
    CVelourEditObject* object = m_pImpl->HitTest(point);
    if (object != nullptr && object->IsView()) return static_cast<CEditViewObject*>(object)->GetView();
    return nullptr;
}

void CVelourEditView::HandleSetCursor(const CPoint& point, BOOL& handled) {
    if (CVelourView* view = HitTest(point)) {
        // An embedded view sets its own cursor. The bars fall through, and the context only acts
        // when the point is inside the client area.
        if (view != m_pVertScrollBar && view != m_pHorzScrollBar) {
            view->HandleSetCursor(point, handled);
            return;
        }
    }
    if (m_pImpl != nullptr && GetClientRect().PtInRect(point)) m_pImpl->HandleSetCursor(point, handled);
    // If nothing set a cursor and selection is allowed, the I-beam is the fallback.
    if (!handled && m_allowSelect) {
        ::SetCursor(::LoadCursor(nullptr, IDC_IBEAM));
        handled = TRUE;
    }
}

void CVelourEditView::HandleMouseEnter() {
    if (m_pImpl != nullptr) m_pImpl->HandleMouseEnter();
}

void CVelourEditView::HandleMouseLeave() {
    if (m_pImpl != nullptr) m_pImpl->HandleMouseLeave();
}

void CVelourEditView::HandleMouseMove(const CPoint& point, UINT flags) {
    CRedrawLock lock(this);
    if (m_dragPending) {
        // Either axis reaching 4 pixels starts the drag: a press at (10,10) and a move to (13,14)
        // starts it because dy is 4.
        if (std::abs(point.x - m_dragPress.x) >= kDragDistance || std::abs(point.y - m_dragPress.y) >= kDragDistance) {
            m_dragPending = FALSE;
            m_selecting = FALSE;
            // The dialog's capture is released before StartSelectionDrag, whose DoDragDrop runs
            // its own modal loop until the drop.
            if (CVelourDialog* owner = GetOwner()) owner->ReleaseCapture();
            StartSelectionDrag(m_dragPress);
        }
        // While the drag is only pending, smaller moves do nothing.
        return;
    }
    if (!m_selecting) {
        CVelourScrollView::HandleMouseMove(point, flags);
        return;
    }
    const CRect client = GetClientRect();
    // A drag above or below the text area scrolls one wheel step per move, so the selection can
    // grow past the visible lines.
    if (point.y < client.top)
        HandleMouseWheel(1);
    else if (point.y > client.bottom)
        HandleMouseWheel(-1);
    if (m_pImpl != nullptr) m_pImpl->HandleMouseMove(point);
}

void CVelourEditView::HandleDragMouseMove(const CPoint& point) {
    // The view takes the focus while something is dragged over it, so its caret can show the drop
    // point.
    if (CVelourDialog* owner = GetOwner()) owner->SetFocusView(this);
    if (m_pImpl != nullptr) m_pImpl->HandleDragMouseMove(point);
}

void CVelourEditView::HandleLButtonUp(const CPoint& point) {
    CRedrawLock lock(this);
    CVelourScrollView::HandleLButtonUp(point);
    // A press on the selection that was released without a drag acts as a click at the release
    // point: the selection goes and the caret is placed there.
    if (m_dragPending) {
        // The press on the selection did not become a drag: a plain click.
        m_dragPending = FALSE;
        if (m_pImpl != nullptr) {
            BOOL handled = FALSE;
            m_pImpl->HandleLButtonDown(point, handled);
        }
    }
    if (m_pImpl != nullptr) m_pImpl->HandleLButtonUp(point);
    m_selecting = FALSE;
    if (CVelourDialog* owner = GetOwner()) owner->ReleaseCapture();
}

void CVelourEditView::HandleLButtonDown(const CPoint& point, BOOL& handled) {
    // If selection is not allowed, the press is left unhandled.
    if (!m_allowSelect) return;
    handled = TRUE;
    CVelourDialog* owner = GetOwner();
    std::optional<CRedrawLock> lock;
    // Locks redraw on the owner while the press is handled, when there is an owner.
    if (owner != nullptr) lock.emplace(owner);
    if (m_pImpl != nullptr && GetClientRect().PtInRect(point)) {
        // A press on the selection may start a drag of it (never of a
        // password).
        CVelourEditObject* object = m_pImpl->HitTest(point);
        // A press on a selected object only arms a possible drag; the selection stays until the
        // mouse moves or the button is released.
        if (object != nullptr && object->IsSelected() && !m_pImpl->IsPassword()) {
            m_dragPending = TRUE;
            m_dragPress = point;
        } else {
            // Selections in the dialog's other edit views are cleared before the new click.
            CVelourUIHelper::ClearEditSelection(owner);
            m_pImpl->HandleLButtonDown(point, handled);
        }
        m_selecting = TRUE;
        if (owner != nullptr) {
            // Capture lets moves and the release outside the view still reach it.
            owner->SetCapture(this);
            owner->SetFocusView(this);
        }
        return;
    }
    CVelourUIHelper::ClearEditSelection(owner);
    CVelourScrollView::HandleLButtonDown(point, handled);
}

void CVelourEditView::HandleLButtonDblClk(const CPoint& point, BOOL& handled) {
    if (m_pImpl != nullptr) m_pImpl->HandleLButtonDblClk(point, handled);
}

void CVelourEditView::HandleRButtonUp(const CPoint& point, BOOL& handled) {
    if (m_pImpl != nullptr) m_pImpl->HandleRButtonUp(point, handled);
}

void CVelourEditView::HandleRButtonDown(const CPoint& point) {
    CRedrawLock lock(this);
    CVelourScrollView::HandleRButtonDown(point);
    if (m_pImpl != nullptr && GetClientRect().PtInRect(point)) m_pImpl->HandleRButtonDown(point);
    // A right press gives the view the focus.
    if (CVelourDialog* owner = GetOwner()) owner->SetFocusView(this);
}

void CVelourEditView::HandleKeyDown(UINT key, UINT repeat, UINT flags, BOOL& handled) {
    if (m_pImpl != nullptr) m_pImpl->HandleKeyDown(key, repeat, flags, handled);
}

void CVelourEditView::HandleKeyUp(UINT key, UINT repeat, UINT flags, BOOL& handled) {
    if (m_pImpl != nullptr) m_pImpl->HandleKeyUp(key, repeat, flags, handled);
}

void CVelourEditView::HandleChar(UINT ch, UINT repeat, UINT flags, BOOL& handled) {
    if (m_pImpl != nullptr) m_pImpl->HandleChar(ch, repeat, flags, handled);
}

void CVelourEditView::HandleTabKeyDownSetFocus() {
    // Tabbing into the view puts the caret after the last object.
    if (m_pImpl != nullptr) m_pImpl->SetCaretPos(static_cast<int32_t>(m_pImpl->GetAllEditObject().size()));
}

void CVelourEditView::HandleSetFocus() {
    if (m_pImpl != nullptr) {
        m_pImpl->SetFocusState(TRUE);
        // m_autoSelectAll selects everything each time the view gains focus.
        if (m_autoSelectAll) m_pImpl->SetSelAll();
    }
    // The owner dialog is told synchronously, with the view's id and pointer.
    if (CVelourDialog* owner = GetOwner())
        owner->SendMessageW(WM_VELOUR_EDIT_SET_FOCUS, static_cast<WPARAM>(GetId()), reinterpret_cast<LPARAM>(this));
}

void CVelourEditView::HandleKillFocus() {
    if (m_pImpl != nullptr) m_pImpl->SetFocusState(FALSE);
    if (CVelourDialog* owner = GetOwner())
        owner->SendMessageW(WM_VELOUR_EDIT_KILL_FOCUS, static_cast<WPARAM>(GetId()), reinterpret_cast<LPARAM>(this));
}

// Empty here because the background is drawn in DrawForeground by DrawEditBkg, under the text.
void CVelourEditView::DrawBackground(HDC) {}

void CVelourEditView::DrawForeground(HDC hdc) {
    DrawEditBkg(hdc);
    DrawEditClient(hdc);
}

void CVelourEditView::SetScrollInfo(const ScrollInfo& info, BOOL vertical) {
    if (m_pImpl == nullptr) {
        CVelourScrollView::SetScrollInfo(info, vertical);
        return;
    }
    // Once the context exists, it takes over scroll information.
    m_pImpl->SetScrollInfo(info);
}

void CVelourEditView::ResetScrollInfo() {
    if (m_pImpl != nullptr) m_pImpl->ResetScrollInfo();
}

// ---- Style and filter bits. ----

void CVelourEditView::SetLimit(int32_t limit) {
    m_limit = limit;
    // The limit is also stored in m_limit, so a context created later by InitAttribute gets it.
    if (m_pImpl != nullptr) m_pImpl->SetLimit(limit);
}
int32_t CVelourEditView::GetLimit() const { return m_limit; }

// Each setter is lost if it runs before the context exists, and each getter returns FALSE until
// then.
#define VELOUR_EDIT_BIT(Name)                                                      \
    void CVelourEditView::Set##Name(BOOL b) {                                      \
        if (m_pImpl != nullptr) m_pImpl->Set##Name(b);                             \
    }                                                                              \
    BOOL CVelourEditView::Is##Name() const { return m_pImpl != nullptr ? m_pImpl->Is##Name() : FALSE; }
VELOUR_EDIT_BIT(ReadOnly)
VELOUR_EDIT_BIT(MultiLine)
VELOUR_EDIT_BIT(UpperCase)
VELOUR_EDIT_BIT(LowerCase)
VELOUR_EDIT_BIT(Password)
VELOUR_EDIT_BIT(Number)
VELOUR_EDIT_BIT(Letter)
VELOUR_EDIT_BIT(EnglishName)
VELOUR_EDIT_BIT(Email)
VELOUR_EDIT_BIT(Mobile)
VELOUR_EDIT_BIT(Phone)
VELOUR_EDIT_BIT(RichEdit)
#undef VELOUR_EDIT_BIT

// ---- Clipboard, selection and drag. ----

void CVelourEditView::Copy() {
    if (m_pImpl != nullptr) m_pImpl->Copy();
}
void CVelourEditView::Cut() {
    if (m_pImpl != nullptr) m_pImpl->Cut();
}
void CVelourEditView::Paste() {
    if (m_pImpl != nullptr) m_pImpl->Paste();
}
void CVelourEditView::Delete() {
    if (m_pImpl != nullptr) m_pImpl->Delete();
}
void CVelourEditView::SelectAll() {
    if (m_pImpl != nullptr) m_pImpl->SelectAll();
}
void CVelourEditView::SaveAs() {
    if (m_pImpl != nullptr) m_pImpl->SaveAs();
}
void CVelourEditView::Clear() {
    if (m_pImpl != nullptr) m_pImpl->Clear();
}
CRect CVelourEditView::GetDropSourceRect() { return m_pImpl != nullptr ? m_pImpl->GetDropSourceRect() : CRect(); }

void CVelourEditView::DrawEditBkg(HDC hdc) {
    const std::wstring image = GetImage();
    const CRect rect = GetRect();
    if (image.empty()) {
        // A field of its own (no frame image): its border colour, the
        // selection colour while it has the keyboard focus.
        const std::wstring border = GetBorderColor();
        // With no image and no border colour, nothing is drawn.
        if (border.empty()) return;
        CVelourDialog* owner = const_cast<CVelourEditView*>(this)->GetOwner();
        const bool focused = owner != nullptr && owner->GetFocusView() == this;
        // A focused view draws its border with ID_COLOR_BORDER instead of its own border colour.
        CPaintHelper::DrawRect(hdc, rect, focused ? std::wstring(L"ID_COLOR_BORDER") : border, 0, CornerMask::All);
        return;
    }
    const int32_t frames = VelourUI::GetImageFrameCount(image);
    if (frames <= 1) {
        // For a single-frame image in rich edit, the image is drawn into a cached memory DC
        // shifted so that rect starts at 0,0, then alpha-blended onto hdc. The cache is rebuilt on
        // every paint.
        if (IsRichEdit() && rect.Width() > 0 && rect.Height() > 0) {
            // Animated images restore their rectangle from this copy.
            if (m_hEditBkgBitmap != nullptr) ::DeleteObject(m_hEditBkgBitmap);
            if (m_hEditBkgDC != nullptr) ::DeleteDC(m_hEditBkgDC);
            m_hEditBkgDC = ::CreateCompatibleDC(hdc);
            m_hEditBkgBitmap = VelourUI::CreateCompatibleBitmap(hdc, rect.Width(), rect.Height());
            ::SelectObject(m_hEditBkgDC, m_hEditBkgBitmap);
            POINT origin;
            ::SetViewportOrgEx(m_hEditBkgDC, -rect.left, -rect.top, &origin);
            CPaintHelper::DrawImage(m_hEditBkgDC, rect, image, 0);
            ::SetViewportOrgEx(m_hEditBkgDC, origin.x, origin.y, nullptr);
            BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
            ::AlphaBlend(hdc, rect.left, rect.top, rect.Width(), rect.Height(), m_hEditBkgDC, 0, 0, rect.Width(),
                         rect.Height(), blend);
        } else {
            CPaintHelper::DrawImage(hdc, rect, image, 0);
        }
        return;
    }
    // Frames: 2 when focused, 1 when hot, 3 when disabled, otherwise 0. The frame is clamped to
    // what the image has, so a three-frame image on a disabled view draws frame 2.
    int32_t frame = 0;
    CVelourDialog* owner = const_cast<CVelourEditView*>(this)->GetOwner();
    if (owner != nullptr && owner->GetFocusView() == this)
        frame = 2;
    else if (GetState() == ViewState::Hot)
        frame = 1;
    else if (GetState() == ViewState::Disabled || !IsEnable())
        frame = 3;
    CPaintHelper::DrawImage(hdc, rect, image, std::min(frame, frames - 1));
}

void CVelourEditView::DrawEditClient(HDC hdc) {
    if (m_pImpl != nullptr) m_pImpl->DrawEditClient(hdc);
    // The base foreground is drawn after the text, so it paints on top of it.
    CVelourScrollView::DrawForeground(hdc);
}

void CVelourEditView::DrawDropSource(HDC hdc) {
    if (m_pImpl != nullptr) m_pImpl->DrawDropSource(hdc);
}

// Does nothing; InsertXML sends here XML children that are neither Text nor Image.
void CVelourEditView::HandlePasteView(const CXMLNode&) {}

void CVelourEditView::HandleFontSizeChange() {
    if (m_pImpl == nullptr) return;
    m_pImpl->SetFontStyle(m_fontStyle);
    // Setting the same rectangle again makes the context lay out with the new font.
    SetRect(GetRect());
}

void CVelourEditView::HandleDragSourceFinish() {
    // A read-only source only copies; otherwise the dragged selection is cut.
    if (IsReadOnly())
        Copy();
    else
        Cut();
}

void CVelourEditView::HandleDragTargetFinish() {
    if (!IsReadOnly()) Paste();
}

void CVelourEditView::HandleInputTextFinish() {}

void CVelourEditView::HandleDragFinish() {
    if (IsReadOnly()) return;
    // Copy, Paste and Cut run in that order under one redraw lock, so there is one repaint.
    CRedrawLock lock(this);
    Copy();
    Paste();
    Cut();
}

void CVelourEditView::StartSelectionDrag(const CPoint& point) {
    // Only a non-empty selection that is not a password can be dragged.
    if (m_pImpl == nullptr || !m_pImpl->IsSelected() || m_pImpl->IsPassword()) return;
    int32_t first = 0, last = 0;
    m_pImpl->GetSel(first, last);
    CDataObject* data = new CDataObject();
    // The data object carries this view and the selection's text.
    data->SetEditView(this);
    AddDragText(data, m_pImpl->GetTextInRange(first, last));
    CDropSource* source = new CDropSource(this, POINT{point.x, point.y});
    DWORD effect = DROPEFFECT_NONE;
    DoDragDrop(data, source, DROPEFFECT_COPY | DROPEFFECT_MOVE, &effect);
    // Both objects are released once DoDragDrop returns.
    source->Release();
    data->Release();
}

// ---- Forwarders. ----

void CVelourEditView::AppendText(const std::wstring& text, BOOL highlight, const std::wstring& fontStyle,
                                 const std::wstring& fontColor) {
    if (m_pImpl != nullptr) m_pImpl->AppendText(text, highlight, fontStyle, fontColor);
}
void CVelourEditView::InsertText(const std::wstring& text, BOOL highlight, const std::wstring& fontStyle,
                                 const std::wstring& fontColor) {
    if (m_pImpl != nullptr) m_pImpl->InsertText(text, highlight, fontStyle, fontColor);
}
void CVelourEditView::InsertText(const std::wstring& text, int32_t index, BOOL highlight,
                                 const std::wstring& fontStyle, const std::wstring& fontColor) {
    if (m_pImpl != nullptr) m_pImpl->InsertText(text, index, highlight, fontStyle, fontColor);
}
void CVelourEditView::AppendHyperlink(const std::wstring& text, UINT id, BOOL highlight,
                                      const std::wstring& fontStyle, const std::wstring& fontColor) {
    if (m_pImpl != nullptr) m_pImpl->AppendHyperlink(text, id, highlight, fontStyle, fontColor);
}
void CVelourEditView::InsertHyperlink(const std::wstring& text, UINT id, BOOL highlight,
                                      const std::wstring& fontStyle, const std::wstring& fontColor) {
    if (m_pImpl != nullptr) m_pImpl->InsertHyperlink(text, id, highlight, fontStyle, fontColor);
}
void CVelourEditView::InsertHyperlink(const std::wstring& text, int32_t index, UINT id, BOOL highlight,
                                      const std::wstring& fontStyle, const std::wstring& fontColor) {
    if (m_pImpl != nullptr) m_pImpl->InsertHyperlink(text, index, id, highlight, fontStyle, fontColor);
}
void CVelourEditView::AppendImage(const std::wstring& path, BOOL clickable) {
    if (m_pImpl != nullptr) m_pImpl->AppendImage(path, clickable);
}
void CVelourEditView::InsertImage(const std::wstring& path, BOOL clickable) {
    if (m_pImpl != nullptr) m_pImpl->InsertImage(path, clickable);
}
void CVelourEditView::InsertImage(const std::wstring& path, int32_t index, BOOL clickable) {
    if (m_pImpl != nullptr) m_pImpl->InsertImage(path, index, clickable);
}
void CVelourEditView::AppendView(CVelourView* view) {
    if (m_pImpl != nullptr) m_pImpl->AppendView(view);
}
void CVelourEditView::InsertView(CVelourView* view) {
    if (m_pImpl != nullptr) m_pImpl->InsertView(view);
}
void CVelourEditView::InsertView(CVelourView* view, int32_t index) {
    if (m_pImpl != nullptr) m_pImpl->InsertView(view, index);
}
void CVelourEditView::AppendXML(const std::wstring& xml) {
    if (m_pImpl != nullptr) m_pImpl->AppendXML(xml);
}
void CVelourEditView::InsertXML(const std::wstring& xml) {
    if (m_pImpl != nullptr) m_pImpl->InsertXML(xml);
}
void CVelourEditView::InsertXML(const std::wstring& xml, int32_t index) {
    if (m_pImpl != nullptr) m_pImpl->InsertXML(xml, index);
}
std::wstring CVelourEditView::GetXML() const { return m_pImpl != nullptr ? m_pImpl->GetXML() : std::wstring(); }
BOOL CVelourEditView::IsEmpty() const { return m_pImpl != nullptr ? m_pImpl->IsEmpty() : TRUE; }
std::vector<CVelourEditObject*> CVelourEditView::GetAllEditObject() const {
    return m_pImpl != nullptr ? m_pImpl->GetAllEditObject() : std::vector<CVelourEditObject*>();
}
void CVelourEditView::GetAllImage(std::map<int32_t, std::wstring>& images) const {
    if (m_pImpl != nullptr) m_pImpl->GetAllImage(images);
}
void CVelourEditView::GetAllView(std::map<int32_t, CVelourView*>& views) const {
    if (m_pImpl != nullptr) m_pImpl->GetAllView(views);
}
void CVelourEditView::GetSel(int32_t& first, int32_t& last) const {
    if (m_pImpl != nullptr) m_pImpl->GetSel(first, last);
}
void CVelourEditView::SetSel(int32_t first, int32_t last) {
    if (m_pImpl != nullptr) m_pImpl->SetSel(first, last);
}
void CVelourEditView::SetSelAll() {
    if (m_pImpl != nullptr) m_pImpl->SetSelAll();
}
void CVelourEditView::SetSelNone() {
    if (m_pImpl != nullptr) m_pImpl->SetSelNone();
}
void CVelourEditView::SetSelCount(UINT count) {
    if (m_pImpl != nullptr) m_pImpl->SetSelCount(count);
}
BOOL CVelourEditView::IsSelected() const { return m_pImpl != nullptr ? m_pImpl->IsSelected() : FALSE; }
std::wstring CVelourEditView::GetSelectedImage() const {
    return m_pImpl != nullptr ? m_pImpl->GetSelectedImage() : std::wstring();
}
BOOL CVelourEditView::IsSaveAsEnable() const { return m_pImpl != nullptr ? m_pImpl->IsSaveAsEnable() : FALSE; }
int32_t CVelourEditView::GetCaretPos() const { return m_pImpl != nullptr ? m_pImpl->GetCaretPos() : 0; }
void CVelourEditView::SetCaretPos(int32_t index) {
    if (m_pImpl != nullptr) m_pImpl->SetCaretPos(index);
}
CRect CVelourEditView::GetCaretRect() const { return m_pImpl != nullptr ? m_pImpl->GetCaretRect() : CRect(); }
void CVelourEditView::ShowCaret(BOOL show) {
    if (m_pImpl != nullptr) m_pImpl->ShowCaret(show);
}
BOOL CVelourEditView::IsPasteEnable() { return m_pImpl != nullptr ? m_pImpl->IsPasteEnable() : FALSE; }
void CVelourEditView::ResetImageObjectVisibleState() {
    if (m_pImpl != nullptr) m_pImpl->ResetImageObjectVisibleState();
}

// ---- Appearance. ----

std::wstring CVelourEditView::GetFontColor() const { return IsEnable() ? m_fontColor : L"ID_COLOR_DISABLE"; }
void CVelourEditView::SetFontColor(const std::wstring& color) {
    // Each appearance setter also stores its value so that a context created later by
    // InitAttribute gets it.
    m_fontColor = color;
    if (m_pImpl != nullptr) m_pImpl->SetFontColor(color);
}
void CVelourEditView::SetLinkFontColor(const std::wstring& color) {
    m_linkFontColor = color;
    if (m_pImpl != nullptr) m_pImpl->SetLinkFontColor(color);
}
void CVelourEditView::SetSelFontColor(const std::wstring& color) {
    m_selFontColor = color;
    if (m_pImpl != nullptr) m_pImpl->SetSelFontColor(color);
}
void CVelourEditView::SetSelBkgColor(const std::wstring& color) {
    m_selBkgColor = color;
    if (m_pImpl != nullptr) m_pImpl->SetSelBkgColor(color);
}
void CVelourEditView::SetTipsColor(const std::wstring& color) {
    m_tipsColor = color;
    if (m_pImpl != nullptr) m_pImpl->SetTipsColor(color);
}
void CVelourEditView::SetNotifyTextChange(BOOL b) {
    m_notifyTextChange = b;
    if (m_pImpl != nullptr) m_pImpl->SetNotifyTextChange(b);
}
void CVelourEditView::SetFontStyle(const std::wstring& fontStyle, const std::wstring& linkFontStyle) {
    m_fontStyle = fontStyle;
    m_linkFontStyle = linkFontStyle;
    if (m_pImpl != nullptr) {
        // The link style is set before the main style.
        m_pImpl->SetLinkFontStyle(linkFontStyle);
        m_pImpl->SetFontStyle(fontStyle);
    }
}

// ---------------------------------------------------------------------------
// CVelourEditViewEx

CVelourEditViewEx::CVelourEditViewEx(CVelourView* parent) : CVelourEditView(parent) {}

CVelourView* CVelourEditViewEx::Create(CVelourView* parent) { return new CVelourEditViewEx(parent); }

std::wstring CVelourEditViewEx::GetClassNameW() const { return L"CVelourEditViewEx"; }

void CVelourEditViewEx::InitAttribute(const CXMLNode& node) {
    CVelourEditView::InitAttribute(node);
    std::wstring value;
    if (node.GetAttribute(L"FocusedColor", value)) m_focusedColor = value;
    if (node.GetAttribute(L"KillFocusColor", value)) m_killFocusColor = value;
    // The view starts in its unfocused colour.
    SetFontColor(m_killFocusColor);
}

void CVelourEditViewEx::HandleSetFocus() {
    CVelourEditView::HandleSetFocus();
    SetFontColor(m_focusedColor);
    // m_focusSelAll selects every object each time the view gains focus.
    if (m_focusSelAll) SetSel(0, static_cast<int32_t>(GetAllEditObject().size()));
}

void CVelourEditViewEx::HandleKillFocus() {
    CVelourEditView::HandleKillFocus();
    SetFontColor(m_killFocusColor);
    if (CVelourDialog* owner = GetOwner()) owner->SetKillFocusView(nullptr);
}

void CVelourEditViewEx::HandleKeyDown(UINT key, UINT repeat, UINT flags, BOOL& handled) {
    // Return drops the focus when the view has it. It is never passed to the base handler, so it
    // never inserts a line.
    if (key == VK_RETURN) {
        CVelourDialog* owner = GetOwner();
        if (owner != nullptr && owner->GetFocusView() == this) {
            owner->SetFocusView(nullptr);
            handled = TRUE;
        }
        return;
    }
    CVelourEditView::HandleKeyDown(key, repeat, flags, handled);
}

void CVelourEditViewEx::HandleLButtonDown(const CPoint& point, BOOL& handled) {
    // A press outside the view's rectangle clears its selection and takes its focus away.
    if (GetRect().PtInRect(point)) {
        CVelourEditView::HandleLButtonDown(point, handled);
        return;
    }
    SetSelNone();
    CVelourDialog* owner = GetOwner();
    if (owner != nullptr && owner->GetFocusView() == this) owner->SetFocusView(nullptr);
}

void CVelourEditViewEx::DrawForeground(HDC hdc) {
    CVelourDialog* owner = GetOwner();
    const bool focused = owner != nullptr && owner->GetFocusView() == this;
    std::wstring text = GetText();
    // A focused or empty view draws as a full edit; otherwise it draws as a single-line label.
    if (focused || text.empty()) {
        CVelourEditView::DrawForeground(hdc);
        return;
    }
    // Unfocused: a plain label.
    const std::wstring image = GetImage();
    if (!image.empty()) {
        const int32_t frames = VelourUI::GetImageFrameCount(image);
        int32_t frame = 0;
        // There is no focused frame here: 1 when hot, 3 when disabled, clamped to the frame count.
        if (frames > 1) {
            if (GetState() == ViewState::Hot) frame = 1;
            else if (!IsEnable()) frame = 3;
            frame = std::min(frame, frames - 1);
        }
        CPaintHelper::DrawImage(hdc, GetRect(), image, frame);
    }
    const CRect client = GetClientRect();
    if (IsPassword()) {
        // A password shows one asterisk per character.
        text = std::wstring(text.size(), L'*');
    } else {
        const CSize size = VelourUI::MesureSize(RECT{}, text, GetFontStyle(), FALSE);
        // Text too wide for the client area gets its full text as the tooltip and is drawn cut
        // down by MesureText.
        if (size.cx > client.Width()) {
            SetTips(text);
            text = VelourUI::MesureText(client, text, GetFontStyle(), FALSE, 0);
        }
    }
    CPaintHelper::DrawTextW(hdc, client, text, GetFontStyle(), GetFontColor(), DT_SINGLELINE | DT_VCENTER);
}

// ---------------------------------------------------------------------------
// CVelourEditTextView

CVelourEditTextView::CVelourEditTextView(CVelourView* parent) : CVelourEditView(parent) {}

CVelourView* CVelourEditTextView::Create(CVelourView* parent) { return new CVelourEditTextView(parent); }

std::wstring CVelourEditTextView::GetClassNameW() const { return L"CVelourEditTextView"; }

// Outside edit mode the view is always read-only; in edit mode its style decides.
BOOL CVelourEditTextView::IsReadOnly() const { return m_editMode ? CVelourEditView::IsReadOnly() : TRUE; }

void CVelourEditTextView::DrawEditBkg(HDC hdc) {
    if (m_editMode) CVelourEditView::DrawEditBkg(hdc);
}

void CVelourEditTextView::HandleBuildFinish() {
    CVelourEditView::HandleBuildFinish();
    // Once built, the view starts outside edit mode.
    SetEditMode(FALSE);
}

void CVelourEditTextView::SetScrollPos(int32_t pos, BOOL vertical) {
    // Outside edit mode, horizontal scrolling is held at 0.
    if (!m_editMode && !vertical) pos = 0;
    CVelourEditView::SetScrollPos(pos, vertical);
}

void CVelourEditTextView::SetEditMode(BOOL edit) {
    // A view that is read-only by its style, checked on the base class, cannot be put into edit
    // mode.
    if (!m_editMode && CVelourEditView::IsReadOnly()) return;
    m_editMode = edit;
    // Leaving edit mode drops the focus, the selection, the caret position and the horizontal
    // scroll.
    if (edit) return;
    CVelourDialog* owner = GetOwner();
    if (owner != nullptr && owner->GetFocusView() == this) owner->SetFocusView(nullptr);
    SetSelNone();
    SetCaretPos(0);
    CVelourScrollView::SetScrollPos(0, FALSE);
}

}  // namespace UI
