// The dialog as a whole: its message map, creation and destruction, the
// layout attributes it reads, the modal loop, the end of a dialog and the
// limits on the window's size.
#include "velourui/VelourDialog.h"

#include "DialogSeams.h"
#include "DialogSettings.h"
#include "plat/debug.h"
#include "plat/text.h"
#include "plat/user.h"
#include "velourui/ResourceManager.h"
#include "velourui/BuildHelper.h"
#include "velourui/MonitorManager.h"
#include "velourui/RedrawLock.h"
#include "velourui/StringHelper.h"
#include "velourui/VelourTrayIcon.h"
#include "velourui/VelourUI.h"
#include "velourui/VelourUIHelper.h"
#include "velourui/XMLNode.h"

#include <atomic>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace UI {

// Maps window messages, command ids and update-UI queries to handlers. The WM_VELOUR_* and
// ID_SYSBTN_* entries are the library's own messages and commands.
VELOUR_BEGIN_MESSAGE_MAP(CVelourDialog, CVelourView)
    messageMap.AddHandle(WM_PAINT, &CVelourDialog::OnPaint);
    messageMap.AddHandle(WM_CLOSE, &CVelourDialog::OnClose);
    messageMap.AddHandle(WM_ERASEBKGND, &CVelourDialog::OnEraseBkgnd);
    messageMap.AddHandle(WM_SETCURSOR, &CVelourDialog::OnSetCursor);
    messageMap.AddHandle(WM_DESTROY, &CVelourDialog::OnDestroy);
    messageMap.AddHandle(WM_SETFOCUS, &CVelourDialog::OnSetFocus);
    messageMap.AddHandle(WM_KILLFOCUS, &CVelourDialog::OnKillFocus);
    messageMap.AddHandle(WM_NCDESTROY, &CVelourDialog::OnNcDestroy);
    messageMap.AddHandle(WM_NCLBUTTONDOWN, &CVelourDialog::OnNcLButtonDown);
    messageMap.AddHandle(WM_SIZE, &CVelourDialog::OnSize);
    messageMap.AddHandle(WM_CHAR, &CVelourDialog::OnChar);
    messageMap.AddHandle(WM_KEYUP, &CVelourDialog::OnKeyUp);
    messageMap.AddHandle(WM_KEYDOWN, &CVelourDialog::OnKeyDown);
    messageMap.AddHandle(WM_SYSKEYUP, &CVelourDialog::OnSysKeyUp);
    messageMap.AddHandle(WM_SYSKEYDOWN, &CVelourDialog::OnSysKeyDown);
    messageMap.AddHandle(WM_SIZING, &CVelourDialog::OnSizing);
    messageMap.AddHandle(WM_LBUTTONDOWN, &CVelourDialog::OnLButtonDown);
    messageMap.AddHandle(WM_LBUTTONUP, &CVelourDialog::OnLButtonUp);
    messageMap.AddHandle(WM_RBUTTONDOWN, &CVelourDialog::OnRButtonDown);
    messageMap.AddHandle(WM_RBUTTONUP, &CVelourDialog::OnRButtonUp);
    messageMap.AddHandle(WM_LBUTTONDBLCLK, &CVelourDialog::OnLButtonDblClk);
    messageMap.AddHandle(WM_MOUSEMOVE, &CVelourDialog::OnMouseMove);
    messageMap.AddHandle(WM_MOUSEHOVER, &CVelourDialog::OnMouseHover);
    messageMap.AddHandle(WM_MOUSELEAVE, &CVelourDialog::OnMouseLeave);
    messageMap.AddHandle(WM_MOUSEWHEEL, &CVelourDialog::OnMouseWheel);
    messageMap.AddHandle(WM_NCHITTEST, &CVelourDialog::OnNcHitTest);
    messageMap.AddHandle(WM_GETMINMAXINFO, &CVelourDialog::OnGetMinMaxInfo);
    messageMap.AddHandle(WM_WINDOWPOSCHANGED, &CVelourDialog::OnWindowPosChanged);
    messageMap.AddHandle(WM_IME_STARTCOMPOSITION, &CVelourDialog::OnImeStartComposition);
    messageMap.AddHandle(WM_IME_ENDCOMPOSITION, &CVelourDialog::OnImeEndComposition);
    messageMap.AddHandle(WM_IME_COMPOSITION, &CVelourDialog::OnImeComposition);
    messageMap.AddHandle(WM_DISPLAYCHANGE, &CVelourDialog::OnDisplayChange);
    messageMap.AddHandle(WM_COPYDATA, &CVelourDialog::OnCopyData);
    messageMap.AddHandle(WM_VELOUR_INIT_DIALOG_FINISH, &CVelourDialog::OnInitDialogFinish);
    messageMap.AddHandle(WM_VELOUR_BEGIN_DO_MODAL, &CVelourDialog::OnBeginDoModal);
    messageMap.AddHandle(WM_VELOUR_END_DO_MODAL, &CVelourDialog::OnEndDoModal);
    messageMap.AddHandle(WM_VELOUR_ACTIVE_MODAL_DIALOG, &CVelourDialog::OnActiveModalDialog);
    messageMap.AddHandle(WM_VELOUR_ACTIVE_INSTANCE, &CVelourDialog::OnActiveInstance);
    messageMap.AddHandle(WM_VELOUR_TRAY_NOTIFY, &CVelourDialog::OnSyetemTray);
    messageMap.AddHandle(WM_VELOUR_SPY_WINDOW, &CVelourDialog::OnSpyWindow);
    messageMap.AddHandle(WM_VELOUR_SPY_CLEAR, &CVelourDialog::OnSpyClear);
    messageMap.AddHandle(WM_VELOUR_IE_QUERY, &CVelourDialog::OnIEQueryMessage);
    messageMap.AddHandle(WM_VELOUR_CEF_QUERY, &CVelourDialog::OnCefQueryMessage);
    messageMap.AddHandle(WM_VELOUR_FAST_TIMER, &CVelourDialog::OnFastTimer);
    messageMap.AddHandle(WM_VELOUR_VIEW_IMAGE, &CVelourDialog::OnViewImage);

    messageMap.AddCommandHandle(ID_SYSBTN_NOTOPMOST, &CVelourDialog::OnBtnClickedNoTopMost);
    messageMap.AddCommandHandle(ID_SYSBTN_TOPMOST, &CVelourDialog::OnBtnClickedTopMost);
    messageMap.AddCommandHandle(ID_SYSBTN_RESTORE, &CVelourDialog::OnBtnClickedRestore);
    messageMap.AddCommandHandle(ID_SYSBTN_CLOSE, &CVelourDialog::OnBtnClickedClose);
    messageMap.AddCommandHandle(ID_SYSBTN_VELOUR, &CVelourDialog::OnBtnClickedVelour);
    messageMap.AddCommandHandle(ID_SYSBTN_MENU, &CVelourDialog::OnBtnClickedMenu);
    messageMap.AddCommandHandle(ID_SYSBTN_MAX, &CVelourDialog::OnBtnClickedMax);
    messageMap.AddCommandHandle(ID_SYSBTN_MIN, &CVelourDialog::OnBtnClickedMin);
    messageMap.AddCommandHandle(IDCANCEL, &CVelourDialog::OnCancel);
    messageMap.AddCommandHandle(IDOK, &CVelourDialog::OnOK);
    messageMap.AddCommandHandle(ID_EDIT_CUT, &CVelourDialog::OnCommandCut);
    messageMap.AddCommandHandle(ID_EDIT_COPY, &CVelourDialog::OnCommandCopy);
    messageMap.AddCommandHandle(ID_EDIT_PASTE, &CVelourDialog::OnCommandPaste);
    messageMap.AddCommandHandle(ID_EDIT_DELETE, &CVelourDialog::OnCommandDelete);
    messageMap.AddCommandHandle(ID_EDIT_SELECT_ALL, &CVelourDialog::OnCommandSelectAll);
    messageMap.AddCommandHandle(ID_EDIT_SAVE_AS, &CVelourDialog::OnCommandSaveAs);

    messageMap.AddUpdateCommandUIHandle(ID_EDIT_CUT, &CVelourDialog::OnUpdateCommandCut);
    messageMap.AddUpdateCommandUIHandle(ID_EDIT_COPY, &CVelourDialog::OnUpdateCommandCopy);
    messageMap.AddUpdateCommandUIHandle(ID_EDIT_PASTE, &CVelourDialog::OnUpdateCommandPaste);
    messageMap.AddUpdateCommandUIHandle(ID_EDIT_DELETE, &CVelourDialog::OnUpdateCommandDelete);
    messageMap.AddUpdateCommandUIHandle(ID_EDIT_SAVE_AS, &CVelourDialog::OnUpdateCommandSaveAs);
VELOUR_END_MESSAGE_MAP()

namespace {

// The handles of the library windows now, so a pass over them survives
// windows that come and go while it runs.
std::vector<HWND> LibraryWindows() {
    std::vector<HWND> handles;
    handles.reserve(CVelourWindow::s_mapWndHost.size());
    for (const auto& entry : CVelourWindow::s_mapWndHost)
        handles.push_back(entry.first);
    return handles;
}

}  // namespace

// Runs DoModalHook first, then OnIdle on each window in a snapshot of the map. A handle that
// FromHandle no longer resolves is skipped.
void IdleAllWindows() {
    CVelourUIHelper::DoModalHook();
    for (HWND hwnd : LibraryWindows()) {
        if (CVelourWindow* window = CVelourWindow::FromHandle(hwnd))
            window->OnIdle();
    }
}

// Stops at the first window that consumes the message, in the map's order; TRUE tells the loop not
// to translate or dispatch it.
BOOL PreTranslateAllWindows(MSG* msg) {
    for (HWND hwnd : LibraryWindows()) {
        CVelourWindow* window = CVelourWindow::FromHandle(hwnd);
        if (window && window->PreTranslateMessage(msg))
            return TRUE;
    }
    return FALSE;
}

// Key presses, left clicks and commands other than ID_UPDATE_COMMAND_UI mark user activity that
// asks for a fresh idle pass.
BOOL IsIdleTriggerMessage(const MSG& msg) {
    switch (msg.message) {
    case WM_KEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
        return TRUE;
    case WM_COMMAND:
        return msg.wParam != ID_UPDATE_COMMAND_UI ? TRUE : FALSE;
    default:
        return FALSE;
    }
}

// ---------------------------------------------------------------------------
// Construction and destruction

CVelourDialog::CVelourDialog(const std::wstring& layout) : CVelourWindow(nullptr), m_strLayout(layout) {
    // Radius and title height come from the settings at construction; a TitleHeight attribute can
    // override the latter later.
    m_nDialogRadius = dialog_settings::Radius();
    m_nTitleHeight = dialog_settings::TitleHeight();
}

CVelourDialog::~CVelourDialog() {
    // The tree goes first, while this object can still answer the views'
    // notices of their deletion.
    CVelourDialog::DeleteAllChild();
    // The animation is deleted through the seam, where its destructor is visible.
    if (m_pDialogAnimation) {
        dialog_seams::DeleteDialogAnimation(m_pDialogAnimation);
        m_pDialogAnimation = nullptr;
    }
    DeleteTrayIcon();
    // The dialog owns the images in m_setImage and deletes each one.
    for (CVelourImage* image : m_setImage)
        delete image;
    m_setImage.clear();
    // An object destroyed before its window keeps no caches alive.
    FreeCaches();
}

// The dialog is the root of its own view tree, so it is its own owner.
CVelourDialog* CVelourDialog::GetOwner() {
    return this;
}

// ---------------------------------------------------------------------------
// Attributes

void CVelourDialog::InitAttribute(const CXMLNode& node) {
    // The base class reads the common layout attributes first.
    CVelourRelativeLayout::InitAttribute(node);

    const CPatch shadow = dialog_settings::ShadowPatch();
    std::wstring value;
    // Resize also sets or clears WS_THICKFRAME, but only when the window already exists.
    if (node.GetAttribute(L"Resize", value)) {
        SetResize(CStringHelper::StringToBool(value));
        // The window manager lets the user size only a window with a frame.
        if (m_hWnd) {
            if (m_bResize)
                ModifyStyle(0, WS_THICKFRAME);
            else
                ModifyStyle(WS_THICKFRAME, 0);
        }
    }
    if (node.GetAttribute(L"AllowMove", value))
        SetAllowMove(CStringHelper::StringToBool(value));
    // The animation is created once. Later calls reuse it, and an unknown name leaves it null so
    // its attributes are skipped.
    if (node.GetAttribute(L"Animation", value)) {
        if (!m_pDialogAnimation)
            m_pDialogAnimation = dialog_seams::CreateDialogAnimation(value, this);
        if (m_pDialogAnimation)
            InitAnimationAttribute(node);
    }
    if (node.GetAttribute(L"DefaultWidth", value))
        SetDefaultWidth(CStringHelper::StringToLong(value));
    if (node.GetAttribute(L"DefaultHeight", value))
        SetDefaultHeight(CStringHelper::StringToLong(value));
    // The minimums include the shadow margins because OnSizing and OnSize compare them with whole
    // window sizes. For example, MinWidth 400 with a 7,7,7,7 patch gives 414.
    if (node.GetAttribute(L"MinWidth", value))
        SetMinWidth(CStringHelper::StringToLong(value) + shadow.left + shadow.right);
    if (node.GetAttribute(L"MinHeight", value))
        SetMinHeight(CStringHelper::StringToLong(value) + shadow.top + shadow.bottom);
    if (node.GetAttribute(L"TitleHeight", value))
        SetTitleHeight(CStringHelper::StringToLong(value));
    // TitleHeight is read first, so a missing ThemeHeight falls back to the title height just set.
    if (node.GetAttribute(L"ThemeHeight", value))
        SetThemeHeight(CStringHelper::StringToLong(value));
    else
        SetThemeHeight(GetTitleHeight());
    if (node.GetAttribute(L"Icon", value))
        SetTitleIcon(CStringHelper::StringToLong(value));
    if (node.GetAttribute(L"Caption", value))
        SetTitleCaption(VelourUI::GetString(value));
    if (node.GetAttribute(L"SysButton", value))
        SetSysButton(value);
    if (node.GetAttribute(L"OpenAreo", value))
        OpenAreo(CStringHelper::StringToBool(value));
    if (node.GetAttribute(L"TrayMenu", value))
        SetTrayMenu(value);
}

void CVelourDialog::InitAnimationAttribute(const CXMLNode& node) {
    if (m_pDialogAnimation)
        dialog_seams::AnimationInitAttribute(m_pDialogAnimation, node);
}

void CVelourDialog::SetMinWidth(int32_t width) {
    m_nMinWidth = width;
}

int32_t CVelourDialog::GetMinWidth() const {
    return m_nMinWidth;
}

void CVelourDialog::SetMinHeight(int32_t height) {
    m_nMinHeight = height;
}

int32_t CVelourDialog::GetMinHeight() const {
    return m_nMinHeight;
}

void CVelourDialog::AddWndView(CVelourWndView* view) {
    m_listWndView.push_back(view);
}

void CVelourDialog::AddEditView(CVelourEditView* view) {
    m_listEditView.push_back(view);
}

void CVelourDialog::AddUpdateUI(CVelourView* view, CVelourView* target) {
    m_listUpdateUI.emplace_back(view, target);
}

BOOL CVelourDialog::IsDialogAnimationPlaying() {
    return m_pDialogAnimation && dialog_seams::AnimationIsPlaying(m_pDialogAnimation) ? TRUE : FALSE;
}

// ---------------------------------------------------------------------------
// Creation

namespace {
// The handler is atomic, so it may be set and read from different threads.
std::atomic<CVelourDialog::LayoutMissingHandler> g_layoutMissingHandler{nullptr};
}  // namespace

void CVelourDialog::SetLayoutMissingHandler(LayoutMissingHandler handler) { g_layoutMissingHandler = handler; }

BOOL CVelourDialog::Create(HWND parent, DWORD style) {
    // The parent is stored before the layout check, so it is kept even when creation is refused.
    m_hParentWnd = parent;
    // A dialog without its layout would be an empty window of no size that
    // nobody can see or close: refuse it and say where the layout was looked
    // for (a wrong resource folder is the usual cause).
    if (!m_strLayout.empty() && CBuildHelper::LoadLayout(m_strLayout).empty()) {
        std::fprintf(stderr, "VelourUI: the dialog layout \"%s\" was not found; looked in %s\n",
                     plat::WideToUtf8(m_strLayout).c_str(),
                     plat::WideToUtf8(CResourceManager::DescribeSearch(L"layout\\" + m_strLayout)).c_str());
        // The handler is loaded once from the atomic before it is tested and called.
        if (LayoutMissingHandler handler = g_layoutMissingHandler) handler(m_strLayout);
        return FALSE;
    }
    // The window starts at zero size; OnInitDialogPos sizes and centres it afterwards.
    HWND hwnd = ::CreateWindowEx(0, L"VelourDialog", L"", style, 0, 0, 0, 0, parent);
    if (!hwnd)
        return FALSE;
    m_hWnd = hwnd;
    // Registering the handle lets FromHandle, idle passes and message pre-translation find this
    // dialog.
    s_mapWndHost[hwnd] = this;

    ModifyStyle(WS_CAPTION, WS_CLIPCHILDREN);
    // Popups become layered, which makes OnPaint show them with UpdateLayeredWindow and per-pixel
    // alpha.
    if (style & WS_POPUP)
        ModifyStyleEx(0, WS_EX_LAYERED);

    // Builds the view tree first, since the layout may set a caption, then tests the window text,
    // then positions the window.
    OnInitDialog();
    // The desktop (task bar, window list) names the window by its text: a
    // dialog without a caption of its own goes by the program's name.
    if (::GetWindowTextLength(m_hWnd) == 0)
        SetWindowTextW(VelourUI::GetAppName());
    OnInitDialogPos();
    return TRUE;
}

void CVelourDialog::OnInitDialog() {
    if (!m_strLayout.empty())
        CBuildHelper::BuildDialog(m_strLayout, this);
    // Posting defers the notice until the message loop runs, after Create has returned and the
    // window is shown.
    if (!m_pDialogAnimation)
        PostMessageW(WM_VELOUR_INIT_DIALOG_FINISH, 0, 0);
    // The main dialog drives the shared images' frames.
    if (VelourUI::GetMainWnd() == this)
        StartImageTimer();
}

void CVelourDialog::OnInitDialogPos() {
    // A zero default width or height leaves the window at zero size.
    if (m_nDefaultWidth == 0 || m_nDefaultHeight == 0)
        return;
    int32_t width = m_nDefaultWidth;
    int32_t height = m_nDefaultHeight;
    // HasShadow holds for a non-zoomed popup with a nonzero patch. Its margins are added, e.g. 400
    // plus 7+7 gives 414.
    if (HasShadow()) {
        const CPatch shadow = dialog_settings::ShadowPatch();
        width += shadow.left + shadow.right;
        height += shadow.top + shadow.bottom;
    }
    const CRect area = VelourUI::GetParentWindowRect(m_hParentWnd);
    // Centres the window on the parent's area. For example, an area of (0,0,1920,1080) and a width
    // of 414 give x = (1920-414)/2 = 753.
    const int32_t x = area.left + (area.Width() - width) / 2;
    const int32_t y = area.top + (area.Height() - height) / 2;
    SetWindowPos(HWND(), x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void CVelourDialog::OnInitDialogShow() {
    ShowWindow(SW_SHOW);
}

LRESULT CVelourDialog::OnInitDialogFinish(WPARAM, LPARAM) {
    // Copies the list because the handlers may add or remove views while it is walked.
    const std::list<CVelourWndView*> views = m_listWndView;
    for (CVelourWndView* view : views)
        dialog_seams::WndViewInitDialogFinish(view);
    m_bInitDialogFinish = TRUE;
    if (!m_listUpdateUI.empty())
        CVelourUIHelper::UpdateCommandUI(this, m_hWnd);
    {
        // The lock makes the area update produce a single redraw when the block ends.
        CRedrawLock lock(this);
        UpdateAreo();
    }
    return 1;
}

// ---------------------------------------------------------------------------
// The modal loop

int CVelourDialog::DoModal(HWND parent) {
    // Modal from the start: a dialog that ends while it is being created is
    // still its caller's object, never deleted with its window.
    m_bModal = TRUE;
    // If creation fails, the dialog returns IDCANCEL and is no longer marked modal.
    if (!Create(parent, WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) {
        m_bModal = FALSE;
        return IDCANCEL;
    }
    // The handle is copied because the loop tests it with IsWindow after the window, and possibly
    // the object's state, is gone.
    const HWND hwnd = m_hWnd;
    OnInitDialogShow();

    ::EnableWindow(parent, FALSE);
    ::PostMessage(parent, WM_VELOUR_BEGIN_DO_MODAL, HandleToWParam(hwnd), 0);

    // A pending idle pass starts TRUE, so the first iteration runs one before blocking in
    // GetMessage.
    BOOL idlePending = TRUE;
    DWORD lastIdle = ::GetTickCount();
    MSG msg;
    // The loop also ends when the window is gone: a dialog ended with code 0
    // or destroyed by someone else would otherwise keep it running for good.
    while (m_nEndCode == 0 && ::IsWindow(hwnd)) {
        // Idles when a pass is due or the queue is empty, then blocks in GetMessage.
        if (idlePending || !::PeekMessage(&msg, HWND(), 0, 0, PM_NOREMOVE)) {
            IdleAllWindows();
            idlePending = FALSE;
            lastIdle = ::GetTickCount();
        }
        const BOOL got = ::GetMessage(&msg, HWND(), 0, 0);
        // GetMessage returns -1 on error; that result is skipped and the loop tries again.
        if (got == -1)
            continue;
        if (got == 0) {
            // WM_QUIT ends this loop only. The dialog must not outlive its
            // loop: its caller deletes it next, and its parent would stay
            // disabled.
            if (::IsWindow(hwnd)) {
                ::EnableWindow(parent, TRUE);
                ::PostMessage(parent, WM_VELOUR_END_DO_MODAL, 0, 0);
                ::DestroyWindow(hwnd);
            }
            break;
        }
        if (!PreTranslateAllWindows(&msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessage(&msg);
        }
        // Tests the end code right after dispatch, so the loop ends without waiting for another
        // message.
        if (m_nEndCode != 0)
            break;
        // Asks for another idle pass after user activity, or after more than MODAL_IDLE_INTERVAL
        // ticks. The unsigned tick subtraction stays correct across the counter's wrap.
        idlePending = IsIdleTriggerMessage(msg) || (::GetTickCount() - lastIdle) > MODAL_IDLE_INTERVAL;
    }
    // After WM_QUIT or a vanished window, the result is 0 unless an end code was set.
    return m_nEndCode;
}

void CVelourDialog::EndDialog(int code) {
    // Focus is cleared first. A request that arrives while the closing animation runs is dropped,
    // since that animation already ends the dialog.
    SetFocusView(nullptr);
    if (m_pDialogAnimation && dialog_seams::AnimationIsStartedAndPlaying(m_pDialogAnimation))
        return;
    // The code waits here until HandleEndDialog copies it into m_nEndCode.
    m_nPendingEndCode = code;
    const CRect rect = GetRect();
    // The closing animation plays only when the global switch is on and the dialog is at most
    // 1024x768. Window-host views are told first, and the animation calls HandleEndDialog when it
    // ends.
    if (m_pDialogAnimation && dialog_seams::AnimationIsOpen() && rect.Width() <= 1024 && rect.Height() <= 768) {
        const std::list<CVelourWndView*> views = m_listWndView;
        for (CVelourWndView* view : views)
            dialog_seams::WndViewStartEndDialog(view);
        dialog_seams::AnimationHide(m_pDialogAnimation);
        return;
    }
    HandleEndDialog();
}

BOOL CVelourDialog::HandleEndDialog() {
    // Copies the handles to locals before anything else, because a modeless dialog may be deleted
    // while its window is destroyed.
    const HWND hwnd = m_hWnd;
    const HWND parent = m_hParentWnd;
    if (m_bModal) {
        // Setting the end code and re-enabling the parent happen before the window is destroyed,
        // so the modal loop exits and activation can pass to the parent.
        m_nEndCode = m_nPendingEndCode;
        ::EnableWindow(parent, TRUE);
        ::SetForegroundWindow(parent);
        // Without a parent this is a thread message: it still wakes the
        // modal loop to notice its end.
        ::PostMessage(parent, WM_VELOUR_END_DO_MODAL, 0, 0);
    } else if (parent) {
        ::SetForegroundWindow(parent);
    }
    // A modeless dialog is deleted while its window is destroyed: nothing of
    // this object is touched after the call.
    VELOUR_ASSERT(hwnd);
    return ::DestroyWindow(hwnd);
}

LRESULT CVelourDialog::OnBeginDoModal(WPARAM wParam, LPARAM) {
    // The parent records its current modal child; the matching end message clears it.
    m_hModalChildWnd = HwndFromParam(wParam);
    return 1;
}

LRESULT CVelourDialog::OnEndDoModal(WPARAM, LPARAM) {
    m_hModalChildWnd = HWND();
    return 1;
}

void CVelourDialog::OnClose(BOOL&) {
    // Turns a close request into a posted IDCANCEL command, so closing runs through OnCancel and
    // EndDialog.
    PostMessageW(WM_COMMAND, IDCANCEL, 0);
}

void CVelourDialog::OnOK(UINT, WPARAM, LPARAM) {
    EndDialog(IDOK);
}

void CVelourDialog::OnCancel(UINT, WPARAM, LPARAM) {
    EndDialog(IDCANCEL);
}

// ---------------------------------------------------------------------------
// Destruction

void CVelourDialog::OnDestroy(BOOL&) {
    FreeCaches();
    if (m_hToolTipsWnd) {
        ::DestroyWindow(m_hToolTipsWnd);
        m_hToolTipsWnd = HWND();
    }
    // Takes the icon out of the tray but keeps the object; the destructor deletes it.
    RemoveTrayIcon();
    const HICON small = GetIcon(FALSE);
    const HICON big = GetIcon(TRUE);
    if (small)
        ::DestroyIcon(small);
    // Skips the big icon when it is the same handle as the small one, so one handle is not
    // destroyed twice.
    if (big && big != small)
        ::DestroyIcon(big);
}

void CVelourDialog::OnNcDestroy(BOOL&) {
    // Runs on the window's last message: children are deleted and the image timer is stopped. A
    // modeless dialog then deletes itself after dispatch, while a modal one is left to the DoModal
    // caller.
    OnEndDialog();
    if (!m_bModal)
        DeleteAfterDispatch();
}

void CVelourDialog::OnEndDialog() {
    DeleteAllChild();
    if (m_nImageTimerId) {
        KillTimer(m_nImageTimerId);
        m_nImageTimerId = 0;
    }
}

void CVelourDialog::DeleteAllChild() {
    // Clears the cached view pointers before the children go, so none of them is left pointing at
    // a deleted view.
    m_pFocusView = nullptr;
    m_pKillFocusView = nullptr;
    m_pMenuPopupView = nullptr;
    m_pCaptureView = nullptr;
    m_pBrowserMouseView = nullptr;
    if (m_hWnd)
        CVelourUIHelper::ReleaseCapture(m_hWnd);
    CVelourRelativeLayout::DeleteAllChild();
}

// Clears every cached pointer to the deleted view and removes the first matching entry from each
// view list.
void CVelourDialog::HandleChildDelete(CVelourView* view) {
    CVelourRelativeLayout::HandleChildDelete(view);
    if (m_pCaptureView == view)
        m_pCaptureView = nullptr;
    if (m_pMenuPopupView == view)
        m_pMenuPopupView = nullptr;
    if (m_pFocusView == view)
        m_pFocusView = nullptr;
    if (m_pBrowserMouseView == view)
        m_pBrowserMouseView = nullptr;
    if (m_pKillFocusView == view)
        m_pKillFocusView = nullptr;
    for (auto it = m_listWndView.begin(); it != m_listWndView.end(); ++it) {
        if (dialog_seams::AsView(*it) == view) {
            m_listWndView.erase(it);
            break;
        }
    }
    for (auto it = m_listEditView.begin(); it != m_listEditView.end(); ++it) {
        if (dialog_seams::AsView(*it) == view) {
            m_listEditView.erase(it);
            break;
        }
    }
    for (auto it = m_listUpdateUI.begin(); it != m_listUpdateUI.end(); ++it) {
        if (it->first == view) {
            m_listUpdateUI.erase(it);
            break;
        }
    }
}

// ---------------------------------------------------------------------------
// Size limits

BOOL CVelourDialog::HasShadow() const {
    // TRUE when the client rect is inset from the whole rect by shadow margins.
    return GetClientRect() != GetRect() ? TRUE : FALSE;
}

CRect CVelourDialog::GetClientRect() const {
    CRect rect = GetRect();
    if (!m_hWnd)
        return rect;
    const DWORD style = static_cast<DWORD>(::GetWindowLong(m_hWnd, GWL_STYLE));
    // Only a non-zoomed popup is inset by the shadow patch. For example, (0,0,414,314) with a
    // 7,7,7,7 patch gives (7,7,407,307).
    if ((style & WS_POPUP) && !::IsZoomed(m_hWnd)) {
        const CPatch shadow = dialog_settings::ShadowPatch();
        rect.InflateRect(-shadow.left, -shadow.top, -shadow.right, -shadow.bottom);
    }
    return rect;
}

void CVelourDialog::SetRect(const CRect& rect) {
    CVelourRelativeLayout::SetRect(rect);
    // Every size change reapplies the loading rect after the base class lays out the tree.
    ReapplyLoadingRect();
}

CRect CVelourDialog::GetAreoRect() {
    // While an animation exists, its rect replaces the window's own.
    if (m_pDialogAnimation)
        return dialog_seams::AnimationGetAreoRect(m_pDialogAnimation);
    return CVelourWindow::GetAreoRect();
}

void CVelourDialog::OnGetMinMaxInfo(LPARAM lParam, BOOL&) {
    auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
    if (!info)
        return;
    const CRect work = VelourUI::MonitorFromWindow(m_hWnd).rcWork;
    // Limits the maximized size to the monitor's work area, so a maximized dialog leaves the task
    // bar visible; the maximized position is left as it was.
    info->ptMaxSize = POINT{work.Width(), work.Height()};
}

void CVelourDialog::OnSizing(WPARAM, LPARAM lParam, BOOL&) {
    auto* rect = reinterpret_cast<RECT*>(lParam);
    // A zero minimum width turns off the whole limit, the height limit included.
    if (m_nMinWidth == 0 || !rect)
        return;
    const int32_t width = rect->right - rect->left;
    const int32_t height = rect->bottom - rect->top;
    CPoint corner(rect->left, rect->top);
    ::ScreenToClient(m_hWnd, &corner);
    // In client coordinates, a proposed left edge right of the origin means the left edge is being
    // dragged inward, so the right edge stays put. For example, with a minimum of 414, left
    // becomes right-414; otherwise the right edge moves instead.
    if (width <= m_nMinWidth) {
        if (corner.x > 0)
            rect->left = rect->right - m_nMinWidth;
        else
            rect->right = rect->left + m_nMinWidth;
    }
    if (height <= m_nMinHeight) {
        if (corner.y > 0)
            rect->top = rect->bottom - m_nMinHeight;
        else
            rect->bottom = rect->top + m_nMinHeight;
    }
}

void CVelourDialog::OnSize(WPARAM type, CSize size, BOOL&) {
    // Minimized or zero sizes leave the layout untouched.
    if (type == SIZE_MINIMIZED || size.cx == 0 || size.cy == 0)
        return;
    if (size.cx >= m_nMinWidth && size.cy >= m_nMinHeight) {
        UpdateMaxRestoreButton();
        SetRect(CRect(0, 0, size.cx, size.cy));
        // The first size of an animated dialog starts its showing animation instead of a plain
        // redraw.
        if (m_pDialogAnimation && dialog_seams::AnimationTakeFirstSize(m_pDialogAnimation)) {
            dialog_seams::AnimationShow(m_pDialogAnimation);
        } else {
            UpdateAreo();
            RedrawView(TRUE);
        }
        return;
    }
    // Below a minimum, the window is grown to it, which sends another WM_SIZE. For example,
    // 300x200 with minimums of 414x314 becomes 414x314.
    CRect rect(0, 0, std::max(m_nMinWidth, size.cx), std::max(m_nMinHeight, size.cy));
    if (ClientToScreen(rect))
        MoveWindow(rect);
}

void CVelourDialog::OnWindowPosChanged(LPARAM, BOOL& handled) {
    // The default processing sends WM_SIZE and WM_MOVE.
    handled = FALSE;
    // Copies the list because the notified views may change it.
    const std::list<CVelourWndView*> views = m_listWndView;
    for (CVelourWndView* view : views)
        dialog_seams::WndViewWindowPosChanged(view);
}

LRESULT CVelourDialog::OnDisplayChange(BOOL& handled) {
    CMonitorManager* monitors = CMonitorManager::GetInstance();
    monitors->Refresh();
    CRect window;
    GetWindowRect(window);
    const CPoint centre = window.CenterPoint();
    const CRect full = monitors->GetFullScreenRect();
    // Still on some monitor (every side is tested: a window left of or above
    // all monitors is as lost as one beyond them).
    if (centre.x >= full.left && centre.x <= full.right && centre.y >= full.top && centre.y <= full.bottom) {
        handled = FALSE;
        return 1;
    }
    POINT cursor{};
    ::GetCursorPos(&cursor);
    const CRect monitor = monitors->MonitorFromPoint(cursor).rcMonitor;
    const int32_t x = monitor.left + (monitor.Width() - window.Width()) / 2;
    const int32_t y = monitor.top + (monitor.Height() - window.Height()) / 2;
    SetWindowPos(HWND(), x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return 1;
}

// ---------------------------------------------------------------------------
// Font size and velour changes

namespace {
template <class Fn>
void ForEveryLiveWindow(Fn fn) {
    // Walks a snapshot, so erasing dead handles from the map during the pass is possible.
    for (HWND hwnd : LibraryWindows()) {
        if (!::IsWindow(hwnd)) {
            CVelourWindow::s_mapWndHost.erase(hwnd);
            continue;
        }
        if (CVelourWindow* window = CVelourWindow::FromHandle(hwnd))
            fn(window);
    }
}
}  // namespace

void CVelourDialog::ChangeFontSize() {
    ForEveryLiveWindow([](CVelourWindow* window) { window->HandleFontSizeChange(); });
}

void CVelourDialog::ChangeVelour() {
    ForEveryLiveWindow([](CVelourWindow* window) { window->HandleVelourChange(); });
}

void CVelourDialog::RemoveTrayIcon() {
    if (m_pTrayIcon)
        m_pTrayIcon->Delete();
}

void CVelourDialog::DeleteTrayIcon() {
    delete m_pTrayIcon;
    m_pTrayIcon = nullptr;
}

void CVelourDialog::HandleFontSizeChange() {
    // Edit views adjust first. Setting the same rect then lays the tree out again, and the lock
    // gives a single redraw at the end.
    CRedrawLock lock(this);
    const std::list<CVelourEditView*> views = m_listEditView;
    for (CVelourEditView* view : views)
        dialog_seams::EditViewFontSizeChange(view);
    SetRect(GetRect());
}

void CVelourDialog::HandleVelourChange() {
    // The lock turns the area update into one redraw when it leaves scope.
    CRedrawLock lock(this);
    UpdateAreo();
}

}  // namespace UI
