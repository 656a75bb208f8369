// The dialog's front-ends: stock boxes, toasts, the image viewer, menus and
// tips, the idle pass, the UI end of the browser host's packets, page
// queries, the debug inspection and the edit commands.
//
// The stock windows are reached through the small functions in the first
// namespace below.
#include <mutex>
#include <set>
#include <vector>

#include "framework/facade/HeapText.h"
#include "plat/debug.h"
#include "plat/ipc.h"
#include "plat/user.h"
#include "velourui/CopyDataPacket.h"
#include "velourui/JsonValue.h"
#include "velourui/MapFileManager.h"
#include "velourui/StringHelper.h"
#include "velourui/TipsWindow.h"
#include "velourui/VelourMenu.h"
#include "velourui/VelourMessageBox.h"
#include "velourui/VelourActionSheet.h"
#include "velourui/VelourCefView.h"
#include "browser/PageUI.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourDialogServices.h"
#include "velourui/VelourEditListView.h"
#include "velourui/VelourEditView.h"
#include "velourui/VelourToast.h"
#include "velourui/VelourUI.h"
#include "velourui/VelourUIHelper.h"
#include "velourui/VelourViewImageDialog.h"
#include "velourui/XMLNode.h"

namespace UI {

namespace {

// The two kinds of message box.
constexpr UINT MB_OK = MB_VELOUR_OK;
constexpr UINT MB_YESNO = MB_VELOUR_YESNO;

// ---- Calls into the stock windows. ----

int RunActionSheet(HWND owner, const std::list<std::wstring>& items, const std::wstring& caption,
                   const std::wstring& buttonText) {
    // The sheet runs modally over the owner and returns only once it closes.
    CVelourActionSheet sheet(items, caption, buttonText);
    return static_cast<int>(sheet.DoModal(owner));
}
void CreateToast(CVelourDialog* dialog, const std::wstring& text, int iconIndex, int32_t top, int showSeconds,
                 int delaySeconds) {
    CVelourToast::ShowOnDialog(dialog, text, iconIndex, top, showSeconds, delaySeconds);
}
// Closes every open menu of the library.
void CloseAllMenus() { CVelourMenu::CloseAll(); }
HWND PopupMenuByName(CVelourDialog* owner, const std::wstring& name, const CPoint& point, const CSize& size,
                     CVelourView* view, PopupDirection direction) {
    return CVelourMenu::PopupMenuByName(owner, name, point, size, direction, view);
}
HWND PopupMenuFromNode(CVelourDialog* owner, const CXMLNode& node, const CPoint& point, const CSize& size,
                       CVelourView* view, PopupDirection direction) {
    return CVelourMenu::PopupMenuFromNode(owner, node, point, size, direction, view);
}
HWND ShowToolTip(const CPoint& screenPoint, const std::wstring& text) {
    return CTipsWindow::ShowToolTip(screenPoint, text);
}
HWND ShowTipsAt(const CPoint& screenPoint, const std::wstring& layout) {
    return CTipsWindow::ShowAt(screenPoint, layout);
}
// A view that is not an edit view never counts as a password field.
BOOL IsPasswordEditView(CVelourView* view) {
    auto* edit = dynamic_cast<CVelourEditView*>(view);
    return edit != nullptr ? edit->IsPassword() : FALSE;
}
// The edit commands of edit views and edit list views.
enum class EditCommand { Cut, Copy, Paste, Delete, SelectAll, SaveAs };
// Edit list views (read-only: copy, select all, save as) and edit views.
void RunEditCommand(CVelourView* view, EditCommand command) {
    // Edit list views are checked first and take only Copy, SelectAll and SaveAs; Cut, Paste and
    // Delete are dropped. A view of neither kind does nothing.
    if (auto* list = dynamic_cast<CVelourEditListView*>(view)) {
        switch (command) {
        case EditCommand::Copy: list->Copy(); break;
        case EditCommand::SelectAll: list->SelectAll(); break;
        case EditCommand::SaveAs: list->SaveAs(); break;
        default: break;
        }
        return;
    }
    auto* edit = dynamic_cast<CVelourEditView*>(view);
    if (edit == nullptr) return;
    switch (command) {
    case EditCommand::Cut: edit->Cut(); break;
    case EditCommand::Copy: edit->Copy(); break;
    case EditCommand::Paste: edit->Paste(); break;
    case EditCommand::Delete: edit->Delete(); break;
    case EditCommand::SelectAll: edit->SelectAll(); break;
    case EditCommand::SaveAs: edit->SaveAs(); break;
    }
}
BOOL EditIsSelected(CVelourView* view) {
    // For the enable checks below, an edit list view is always read-only and can never paste, so
    // Cut, Paste and Delete stay disabled over it.
    if (auto* list = dynamic_cast<CVelourEditListView*>(view)) return list->IsSelected();
    auto* edit = dynamic_cast<CVelourEditView*>(view);
    return edit != nullptr ? edit->IsSelected() : FALSE;
}
BOOL EditIsPasteEnable(CVelourView* view) {
    auto* edit = dynamic_cast<CVelourEditView*>(view);
    return edit != nullptr ? edit->IsPasteEnable() : FALSE;
}
BOOL EditIsSaveAsEnable(CVelourView* view) {
    if (auto* list = dynamic_cast<CVelourEditListView*>(view)) return list->IsSaveAsEnable();
    auto* edit = dynamic_cast<CVelourEditView*>(view);
    return edit != nullptr ? edit->IsSaveAsEnable() : FALSE;
}
BOOL EditIsReadOnly(CVelourView* view) {
    if (dynamic_cast<CVelourEditListView*>(view) != nullptr) return TRUE;
    auto* edit = dynamic_cast<CVelourEditView*>(view);
    return edit != nullptr ? edit->IsReadOnly() : FALSE;
}

// ---- Image viewer requests posted to the dialog itself. ----

struct ViewImageRequest {
    std::vector<std::wstring> paths;
    std::wstring current;
};

std::mutex& RequestLock() {
    // Function-local statics are created on first use, and their creation is thread-safe, so the
    // lock and the set exist before any request is posted.
    static std::mutex lock;
    return lock;
}

std::set<const ViewImageRequest*>& PendingRequests() {
    // Holds the requests that were posted but not yet handled. OnViewImage only accepts a wParam
    // it finds here, so an unknown or repeated pointer is never dereferenced or freed twice.
    static std::set<const ViewImageRequest*> pending;
    return pending;
}

// The views whose class reports as one view to the debug inspection.
bool IsSpyStop(const std::wstring& className) {
    // Hit-testing stops at these classes, so the inspection reports the control itself, not the
    // parts inside it.
    return className == L"CVelourButton" || className == L"CVelourCheckBox" || className == L"CVelourRadioButton" ||
           className == L"CVelourComboBox" || className == L"CVelourSlider";
}

// A page query: "key", "data" and "callback", handed to the view's handler
// of that key. The text is freed on every path.
void DispatchPageQuery(CVelourDialog* dialog, WPARAM wParam, LPARAM lParam, bool chromium) {
    std::wstring origin;
    // Ownership of the text and the page origin is taken from lParam. The unique_ptr frees the
    // text on every return below.
    std::unique_ptr<std::wstring> text = heap_text::Take(lParam, &origin);
    CVelourView* view = CVelourView::FromParam(static_cast<LPARAM>(wParam));
    // The view must belong to this dialog, so a query posted for another dialog's view is refused.
    if (view == nullptr || text == nullptr || view->GetOwner() != dialog) {
        VELOUR_ASSERT(!"page query without a live view or its text");
        return;
    }
    // Chromium queries must come from a Cef view, and the others from a view whose class name is
    // CVelourIEView.
    if (chromium ? !view->IsCefView() : view->GetClassNameW() != L"CVelourIEView") {
        VELOUR_ASSERT(!"page query from a view of the wrong kind");
        return;
    }
    JsonObject query;
    VelourUI::StringToObject(query, *text);
    std::wstring key;
    JsonObject data;
    std::wstring callback;
    // All three fields must be present; a query missing any one of them is dropped.
    if (!query.GetString(L"key", key) || !query.GetObject(L"data", data) || !query.GetString(L"callback", callback)) {
        VELOUR_ASSERT(!"malformed page query");
        return;
    }
    CVelourExtensionMsgMap* map = view->GetExtensionMessageMap();
    // A view without a message map, or a key with no handler, drops the query silently.
    if (map == nullptr) return;
    if (ExtensionHandler handler = map->FindHandle(key)) {
        // The scope object lives only until the end of this block, so the origin is handed over
        // exactly around the handler call.
        const CVelourExtensionMsgMap::OriginScope scope(std::move(origin));
        handler(*view, data, callback);
    }
}

// The edit list view, else the edit view, that a command from the
// menu-popup view goes to; null when the view is neither.
CVelourView* EditTarget(CVelourView* view, bool listFirst) {
    // With listFirst, an edit list view among the view or its ancestors wins. Otherwise only the
    // view itself counts, and only when it is an edit view. Cut, Paste and Delete pass false, so
    // they never reach a list.
    if (view == nullptr) return nullptr;
    if (listFirst) {
        if (CVelourView* list = FindEditListViewAncestor(view)) return list;
    }
    return view->IsEditView() ? view : nullptr;
}

}  // namespace

CVelourView* FindEditListViewAncestor(CVelourView* view) {
    CVelourDialog* owner = view != nullptr ? view->GetOwner() : nullptr;
    // The walk starts at the view itself and stops at the owning dialog, which is not checked, or
    // at the top of the tree.
    for (CVelourView* v = view; v != nullptr && v != owner; v = v->GetParent()) {
        if (v->IsEditListView()) return v;
    }
    return nullptr;
}

std::wstring BuildSpyInfo(CVelourView* view) {
    if (view == nullptr) return {};
    const CRect rect = view->GetRect();
    const std::wstring name = view->GetClassNameW();
    // The first character of the class name is dropped, so "CVelourButton" is shown as
    // "VelourButton". The empty check matters because substr(1) on an empty string throws.
    const std::wstring shortName = name.empty() ? name : name.substr(1);
    const std::wstring rectText = VelourUI::RectToString(rect);
    return CStringHelper::Format(L"ID:      %d\r\n\r\nClass:  %s\r\n\r\nRect:   %s %d*%d", view->GetId(),
                                 shortName.c_str(), rectText.c_str(), rect.Width(), rect.Height());
}

// ---- Message boxes. ----

UINT CVelourDialog::MsgBox(const std::wstring& text, const std::wstring& caption, UINT type,
                           const std::wstring& button1, const std::wstring& button2, const std::wstring& checkText,
                           int& checkState, std::wstring& editText, std::wstring& editTips, int showEdit,
                           int32_t editLimit) {
    // All settings are made before DoModal, which reads them when the box opens.
    CVelourMessageBox box(text, caption, type);
    box.SetCheckBox(checkText, checkState);
    box.SetButtonText(button1, button2);
    box.SetEdit(editText, editTips, showEdit, editLimit);
    // This dialog may be gone when the loop returns (its window destroyed
    // under the box): only the box and the caller's values are touched.
    const int code = box.DoModal(m_hWnd);
    // The edit text and check state are read back after the loop, whichever button closed the box.
    editText = box.GetEditText();
    checkState = box.GetCheckState();
    // A box whose window went without a button (its parent destroyed)
    // answers as closed.
    return code == 0 ? IDCANCEL : static_cast<UINT>(code);
}

UINT CVelourDialog::MsgBoxModeless(const std::wstring& text, const std::wstring& caption, UINT type,
                                   const std::wstring& button1, const std::wstring& button2,
                                   const std::wstring& checkText, int checkState, UINT notifyId,
                                   int32_t notifyValue) {
    // The box lives on the heap because it outlives this call.
    auto* box = new CVelourMessageBox(text, caption, type);
    box->SetCheckBox(checkText, checkState);
    box->SetButtonText(button1, button2);
    box->SetNotify(notifyId, notifyValue);
    // If creation fails, the box is deleted here, since no window will ever delete it.
    if (!box->Create(m_hWnd, WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) {
        delete box;
        return 0;
    }
    // Deletes itself with its window.
    box->ShowWindow(SW_SHOW);
    // Returns 0 on both paths; the answer is not reported through the return value.
    return 0;
}

int CVelourDialog::Alert(const std::wstring& text, const std::wstring& caption, const std::wstring& button) {
    int checkState = 0;
    std::wstring editText;
    std::wstring editTips;
    const UINT result = MsgBox(text, caption, MB_OK, button, L"", L"", checkState, editText, editTips, 0, 0);
    // Only OK gives 0; a box that was closed or cancelled gives -1.
    return result == IDOK ? 0 : -1;
}

int CVelourDialog::Confirm(const std::wstring& text, const std::wstring& caption, const std::wstring& yesText,
                           const std::wstring& noText) {
    int checkState = 0;
    std::wstring editText;
    std::wstring editTips;
    const UINT result = MsgBox(text, caption, MB_YESNO, yesText, noText, L"", checkState, editText, editTips, 0, 0);
    // Yes gives 0, no gives 1, and anything else, such as a closed box, gives -1.
    return result == IDYES ? 0 : result == IDNO ? 1 : -1;
}

int CVelourDialog::Prompt(std::wstring& editText, std::wstring& editTips, const std::wstring& text,
                          const std::wstring& caption, const std::wstring& button1, const std::wstring& button2,
                          int32_t editLimit) {
    int checkState = 0;
    // With no second button text the prompt is a single-button OK box; otherwise it is a yes/no
    // box. Either way the edit field is shown and editText carries the typed text back.
    if (button2.empty()) {
        const UINT result =
            MsgBox(text, caption, MB_OK, button1, button2, L"", checkState, editText, editTips, TRUE, editLimit);
        return result == IDOK ? 0 : -1;
    }
    const UINT result =
        MsgBox(text, caption, MB_YESNO, button1, button2, L"", checkState, editText, editTips, TRUE, editLimit);
    return result == IDYES ? 0 : result == IDNO ? 1 : -1;
}

int CVelourDialog::ActionSheet(const std::list<std::wstring>& items, const std::wstring& caption,
                               const std::wstring& buttonText) {
    const int result = RunActionSheet(m_hWnd, items, caption, buttonText);
    // Results above 1000 name items, counted from 1001. For example, 1001 gives item 0 and 1003
    // gives item 2; 1000 or less gives -1.
    return result > 1000 ? result - 1001 : -1;
}

// ---- Toasts, the image viewer, menus and tips. ----

void CVelourDialog::Toast(const std::wstring& text, int iconIndex, int showSeconds, int delaySeconds) {
    // A long text folds into a taller strip, which takes the rows it covers.
    const int32_t height = CVelourToast::HeightFor(this, text, iconIndex, 2);
    // A negative offset means no place was found for the toast, and none is shown.
    const int32_t top = CVelourUIHelper::GetToastOffset(this, text, height);
    if (top < 0) return;
    CreateToast(this, text, iconIndex, top, showSeconds, delaySeconds);
}

void CVelourDialog::ViewImage(const std::vector<std::wstring>& paths, const std::wstring& current) {
    // The request is recorded under the lock before it is posted, so OnViewImage can find it
    // whichever thread posted it.
    auto* request = new ViewImageRequest{paths, current};
    {
        std::lock_guard<std::mutex> guard(RequestLock());
        PendingRequests().insert(request);
    }
    // The viewer opens after the current message has been handled.
    if (!PostMessageW(WM_VELOUR_VIEW_IMAGE, reinterpret_cast<WPARAM>(request), 0)) {
        std::lock_guard<std::mutex> guard(RequestLock());
        PendingRequests().erase(request);
        delete request;
    }
}

LRESULT CVelourDialog::OnViewImage(WPARAM wParam, LPARAM) {
    std::unique_ptr<ViewImageRequest> request;
    {
        std::lock_guard<std::mutex> guard(RequestLock());
        auto* p = reinterpret_cast<ViewImageRequest*>(wParam);
        // Erasing and adopting happen in the same locked section, so only one handler can take a
        // given request. It is freed once the viewer call returns.
        if (p != nullptr && PendingRequests().erase(p) != 0) request.reset(p);
    }
    if (request == nullptr) {
        VELOUR_ASSERT(!"image viewer request that this dialog did not make");
        return 1;
    }
    ShowImageViewer(request->paths, request->current, m_hWnd);
    return 1;
}

HWND CVelourDialog::PopupMenu(const std::wstring& menu, const CPoint& point, const CSize& size, CVelourView* owner,
                              PopupDirection direction) {
    // Every open menu is closed before the new popup, so only one chain of menus is shown at a
    // time.
    CloseAllMenus();
    return PopupMenuByName(this, menu, point, size, owner, direction);
}

HWND CVelourDialog::PopupMenu(const CXMLNode& menu, const CPoint& point, const CSize& size, CVelourView* owner,
                              PopupDirection direction) {
    CloseAllMenus();
    return PopupMenuFromNode(this, menu, point, size, owner, direction);
}

void CVelourDialog::ShowToolTips(const std::wstring& text) {
    HideToolTips();
    POINT cursor;
    ::GetCursorPos(&cursor);
    // The tip sits 6 pixels left of and 13 below the cursor; a cursor at (500,300) gives
    // (494,313). Any previous tip is closed first.
    m_hToolTipsWnd = ShowToolTip(CPoint(cursor.x - 6, cursor.y + 13), text);
}

void CVelourDialog::HideToolTips() {
    // The close is posted, so the tip window goes away later, but the handle is cleared at once
    // and a new tip can be shown straight away.
    if (!m_hToolTipsWnd) return;
    ::PostMessage(m_hToolTipsWnd, WM_CLOSE, 0, 0);
    m_hToolTipsWnd = HWND();
}

void CVelourDialog::ShowVelourTips(const CPoint& point, const std::wstring& layout) {
    HideVelourTips();
    m_hVelourTipsWnd = ShowTipsAt(point, layout);
}

void CVelourDialog::HideVelourTips() {
    if (!m_hVelourTipsWnd) return;
    ::PostMessage(m_hVelourTipsWnd, WM_CLOSE, 0, 0);
    m_hVelourTipsWnd = HWND();
}

// ---- The idle pass. ----

void CVelourDialog::OnIdle() {
    // The idle pass needs a window. A minimized window skips the command-UI refresh and the flash
    // reset.
    if (!m_hWnd) return;
    if (!IsIconic()) {
        if (IsWindowVisible()) CVelourUIHelper::UpdateCommandUI(this, m_hWnd);
        // Once the dialog is active or in the foreground, any flashing of its taskbar button is
        // stopped.
        if (m_hWnd == ::GetActiveWindow() || m_hWnd == ::GetForegroundWindow()) FlashWindow(FALSE);
    }

    // The caps-lock warning under a focused password field.
    CVelourView* focus = m_pFocusView;
    // The low bit of GetKeyState(VK_CAPITAL) is the caps-lock toggle state.
    if (focus != nullptr && focus->IsEditView() && IsPasswordEditView(focus) && (::GetKeyState(VK_CAPITAL) & 1)) {
        const CSize size = VelourUI::GetImageSize(L"CapsLockTips.png");
        const CRect rect = focus->GetRect();
        // The tip's left edge sits half its width left of the field. The point lies one tip-height
        // below the field's bottom edge, so the wanted rect's top edge lies on that bottom edge.
        CPoint point(rect.left - size.cx / 2, rect.bottom + size.cy);
        ClientToScreen(point);
        if (!m_hCapsLockTipsWnd) {
            m_hCapsLockTipsWnd = ShowTipsAt(point, L"CapsLockTips.xml");
        } else {
            RECT shown;
            ::GetWindowRect(m_hCapsLockTipsWnd, &shown);
            const CRect wanted(point.x, point.y - size.cy, point.x + size.cx, point.y);
            // The window is only moved when its place differs, so the idle pass does not
            // reposition it every time.
            if (CRect(shown) != wanted) {
                ::SetWindowPos(m_hCapsLockTipsWnd, HWND(), wanted.left, wanted.top, size.cx, size.cy,
                               SWP_SHOWWINDOW | SWP_NOACTIVATE);
            }
        }
    } else if (m_hCapsLockTipsWnd) {
        ::PostMessage(m_hCapsLockTipsWnd, WM_CLOSE, 0, 0);
        // When focus, field kind or caps lock no longer fit, the tip is closed and forgotten.
        m_hCapsLockTipsWnd = HWND();
    }
}

// ---- The browser host's packets. ----

LRESULT CVelourDialog::OnCopyData(WPARAM /*sender*/, LPARAM data, BOOL& /*handled*/) {
    const auto* block = reinterpret_cast<const COPYDATASTRUCT*>(data);
    if (block == nullptr) return 0;
    // A null data pointer is read as zero bytes, so the reader never touches it.
    CCopyDataPacketIn in(block->lpData, block->lpData != nullptr ? block->cbData : 0);
    const DWORD_PTR code = block->dwData;
    if (code == CEFNOTIFY_HOST_READY) {
        // Only the host process this process started may become the target
        // of its commands (page addresses, scripts); anyone else is ignored.
        if (!CVelourCefView::IsLaunchedHost(plat::ipc::GetCopyDataSender(block))) return 0;
        // The host window handle arrives as a 32-bit integer. If the read fails, the host window
        // is not set.
        const HWND host(static_cast<uint32_t>(in.ReadInt()));
        if (in.Failed()) return 0;
        CVelourCefView::SetBrowserHostWindow(host);
        return 1;
    }
    // Codes outside the range from CEFNOTIFY_PAINT to CEFNOTIFY_NAV_STATE return 0 before any view
    // lookup.
    if (code < CEFNOTIFY_PAINT || code > CEFNOTIFY_NAV_STATE) return 0;
    const int32_t id = in.ReadInt();
    // A browser id of 0 is never looked up. Without a view, or with a failed read, the packet is
    // answered with 0.
    CVelourCefView* view = id != 0 ? CVelourCefView::FromBrowserId(id) : nullptr;
    if (view == nullptr || in.Failed()) return 0;
    CVelourDialog* owner = view->GetOwner();
    switch (code) {
    case CEFNOTIFY_PAINT: {
        int32_t width = 0;
        int32_t height = 0;
        std::list<CRect> rects;
        if (!CMapFileManager::ReadPaintNotice(in, width, height, rects)) return 0;
        // Paint notices are not applied to the cache while the view awaits the start of a load.
        if (!view->IsAwaitingLoadStart()) view->UpdateBrowerCache(rects, width, height);
        return 0;
    }
    case CEFNOTIFY_CURSOR: {
        const int32_t cursor = in.ReadInt();
        // The cursor handle also arrives as a 32-bit integer.
        if (!in.Failed()) view->SetBrowerCursor(HCURSOR(static_cast<uint32_t>(cursor)));
        return 0;
    }
    case CEFNOTIFY_JS_QUERY: {
        const std::wstring request = in.ReadWString();
        // The host adds the page's origin after the request.
        const std::wstring origin = in.ReadWString();
        // The query is posted, so its handler runs after this packet has been answered. The heap
        // text carries the request and its origin, and DispatchPageQuery takes and frees it.
        if (!in.Failed() && owner != nullptr)
            ::PostMessage(owner->GetHWND(), WM_VELOUR_CEF_QUERY, reinterpret_cast<WPARAM>(static_cast<CVelourView*>(view)),
                          heap_text::Make(request, origin));
        return 0;
    }
    case CEFNOTIFY_LOAD_START:
    case CEFNOTIFY_LOAD_END:
    case CEFNOTIFY_LOAD_ERROR: {
        // The view hears of a load start before its owner's message is posted. The posted message
        // carries the view id in wParam and the view in lParam.
        if (code == CEFNOTIFY_LOAD_START) view->OnLoadStart();
        const UINT message = code == CEFNOTIFY_LOAD_START ? WM_VELOUR_BROWSER_LOAD_START
                             : code == CEFNOTIFY_LOAD_END ? WM_VELOUR_BROWSER_LOAD_END
                                                          : WM_VELOUR_BROWSER_LOAD_ERROR;
        if (owner != nullptr)
            ::PostMessage(owner->GetHWND(), message, static_cast<WPARAM>(static_cast<uint32_t>(view->GetId())),
                          reinterpret_cast<LPARAM>(static_cast<CVelourView*>(view)));
        return 0;
    }
    case CEFNOTIFY_TITLE: {
        const std::wstring title = in.ReadWString();
        // Sent rather than posted, because wParam points at a local string that lives only during
        // this call.
        if (!in.Failed() && owner != nullptr)
            ::SendMessage(owner->GetHWND(), WM_VELOUR_BROWSER_TITLE, reinterpret_cast<WPARAM>(&title),
                          reinterpret_cast<LPARAM>(static_cast<CVelourView*>(view)));
        return 0;
    }
    // A page's dialog and select list: 1 when shown, else the host answers
    // for the user at once.
    case CEFNOTIFY_JS_DIALOG: {
        const int32_t serial = in.ReadInt();
        const int32_t type = in.ReadInt();
        const std::wstring origin = in.ReadWString();
        const std::wstring message = in.ReadWString();
        const std::wstring defaultText = in.ReadWString();
        if (in.Failed()) return 0;
        // Returns 1 only when the page dialog was shown; on 0, the host answers for the user at
        // once.
        return view->ShowPageDialog(serial, type, origin, message, defaultText) ? 1 : 0;
    }
    case CEFNOTIFY_SELECT_POPUP: {
        const int32_t serial = in.ReadInt();
        const int32_t l = in.ReadInt(), t = in.ReadInt(), r = in.ReadInt(), b = in.ReadInt();
        const int32_t count = in.ReadInt();
        // Up to 10000 rows are accepted, and the rect must not be inverted. A failed read anywhere
        // in the rows is caught by the single check after the loop.
        if (in.Failed() || count < 0 || count > 10000 || r < l || b < t) return 0;
        std::vector<page_ui::SelectRow> rows(static_cast<size_t>(count));
        for (page_ui::SelectRow& row : rows) {
            row.group = in.ReadBool();
            row.disabled = in.ReadBool();
            row.selected = in.ReadBool();
            row.member = in.ReadBool();
            row.text = in.ReadWString();
            // The value is read even though it is discarded, so the next row's fields line up.
            in.ReadString();  // the value: the page keeps it
        }
        if (in.Failed()) return 0;
        return view->ShowSelectPopup(serial, CRect(l, t, r, b), rows) ? 1 : 0;
    }
    case CEFNOTIFY_INPUT_PICKER: {
        const int32_t serial = in.ReadInt();
        const int32_t kind = in.ReadInt();
        const int32_t l = in.ReadInt(), t = in.ReadInt(), r = in.ReadInt(), b = in.ReadInt();
        const std::wstring value = in.ReadWString();
        const std::wstring min = in.ReadWString();
        const std::wstring max = in.ReadWString();
        // The value and both limits may hold at most 16 characters each; anything longer drops the
        // picker.
        if (in.Failed() || r < l || b < t || value.size() > 16 || min.size() > 16 || max.size() > 16) return 0;
        return view->ShowInputPicker(serial, kind, CRect(l, t, r, b), value, min, max) ? 1 : 0;
    }
    case CEFNOTIFY_NAV_STATE: {
        const bool back = in.ReadBool();
        const bool forward = in.ReadBool();
        const bool loading = in.ReadBool();
        // The back, forward and loading flags reach the view only when all three were read.
        if (!in.Failed()) view->SetNavigationState(back, forward, loading);
        return 0;
    }
    case CEFNOTIFY_POPUP_CLOSED: {
        const int32_t serial = in.ReadInt();
        // The serial names the page popup that the host closed.
        if (!in.Failed()) view->ClosePagePopup(serial);
        return 0;
    }
    default:
        return 0;
    }
}

LRESULT CVelourDialog::OnCefQueryMessage(WPARAM wParam, LPARAM lParam) {
    // The query is answered with 1 whatever the dispatch did. The IE variant differs only in which
    // view kind it accepts.
    DispatchPageQuery(this, wParam, lParam, true);
    return 1;
}

LRESULT CVelourDialog::OnIEQueryMessage(WPARAM wParam, LPARAM lParam) {
    DispatchPageQuery(this, wParam, lParam, false);
    return 1;
}

// ---- Debug inspection. ----

LRESULT CVelourDialog::OnSpyWindow(WPARAM wParam, LPARAM lParam) {
    // lParam carries screen coordinates, which are converted to client coordinates before
    // hit-testing.
    CPoint point(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
    ScreenToClient(point);
    CVelourView* view = this;
    // The descent ends when a view finds no child at the point, returns itself, or has a stop
    // class. The deepest view found is the one reported.
    while (CVelourView* child = view->HitTest(point)) {
        if (child == view) break;
        view = child;
        if (IsSpyStop(view->GetClassNameW())) break;
    }
    CCopyDataPacketOut packet;
    packet.WriteString(BuildSpyInfo(view));
    // The report goes as a copy-data packet to the window named by wParam.
    VelourUI::SendCopyDataMessage(HwndFromParam(wParam), COPYDATA_SPY_INFO, packet);
    return 1;
}

// Clearing the inspection and activating an instance return 1 without any further action.
LRESULT CVelourDialog::OnSpyClear(WPARAM, LPARAM) { return 1; }

LRESULT CVelourDialog::OnActiveInstance(WPARAM, LPARAM) { return 1; }

// ---- Edit commands of the edit views' context menus. ----

void CVelourDialog::OnCommandCut(UINT, WPARAM, LPARAM) {
    // Cut, Paste and Delete act only on an edit view that was the menu's view itself, never on a
    // list ancestor.
    if (CVelourView* view = EditTarget(m_pMenuPopupView, false)) RunEditCommand(view, EditCommand::Cut);
}

void CVelourDialog::OnCommandCopy(UINT, WPARAM, LPARAM) {
    // Copy, SelectAll and SaveAs prefer an edit list view above the menu's view.
    if (CVelourView* view = EditTarget(m_pMenuPopupView, true)) RunEditCommand(view, EditCommand::Copy);
}

void CVelourDialog::OnCommandPaste(UINT, WPARAM, LPARAM) {
    if (CVelourView* view = EditTarget(m_pMenuPopupView, false)) RunEditCommand(view, EditCommand::Paste);
}

void CVelourDialog::OnCommandDelete(UINT, WPARAM, LPARAM) {
    if (CVelourView* view = EditTarget(m_pMenuPopupView, false)) RunEditCommand(view, EditCommand::Delete);
}

void CVelourDialog::OnCommandSelectAll(UINT, WPARAM, LPARAM) {
    if (CVelourView* view = EditTarget(m_pMenuPopupView, true)) RunEditCommand(view, EditCommand::SelectAll);
}

void CVelourDialog::OnCommandSaveAs(UINT, WPARAM, LPARAM) {
    if (CVelourView* view = EditTarget(m_pMenuPopupView, true)) RunEditCommand(view, EditCommand::SaveAs);
}

void CVelourDialog::OnUpdateCommandCut(CVelourView* item) {
    CVelourView* view = EditTarget(m_pMenuPopupView, false);
    // With no target, or no menu item, the item's enable state is left as it was. Cut needs a
    // writable view with a selection.
    if (view != nullptr && item != nullptr) item->SetEnable(!EditIsReadOnly(view) && EditIsSelected(view));
}

void CVelourDialog::OnUpdateCommandCopy(CVelourView* item) {
    CVelourView* view = EditTarget(m_pMenuPopupView, true);
    // Copy needs only a selection, so it also works in read-only views and lists.
    if (view != nullptr && item != nullptr) item->SetEnable(EditIsSelected(view));
}

void CVelourDialog::OnUpdateCommandPaste(CVelourView* item) {
    CVelourView* view = EditTarget(m_pMenuPopupView, false);
    // Paste needs a writable edit view that reports something to paste.
    if (view != nullptr && item != nullptr) item->SetEnable(!EditIsReadOnly(view) && EditIsPasteEnable(view));
}

void CVelourDialog::OnUpdateCommandDelete(CVelourView* item) {
    CVelourView* view = EditTarget(m_pMenuPopupView, false);
    // Delete uses the same rule as Cut: a writable view with a selection.
    if (view != nullptr && item != nullptr) item->SetEnable(!EditIsReadOnly(view) && EditIsSelected(view));
}

void CVelourDialog::OnUpdateCommandSaveAs(CVelourView* item) {
    CVelourView* view = EditTarget(m_pMenuPopupView, true);
    // Save As asks the list or edit view whether it has anything to save.
    if (view != nullptr && item != nullptr) item->SetEnable(EditIsSaveAsEnable(view));
}

}  // namespace UI
