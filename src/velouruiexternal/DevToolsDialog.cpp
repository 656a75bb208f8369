/*
 * Hosts Chromium's developer tools in library dialogs. Show makes a dialog that owns itself, then
 * a child window whose object is tied to its handle through the window's user data and deleted at
 * WM_NCDESTROY. That window copies the tools' frames, laid over white, into a bitmap, paints it,
 * and passes mouse, wheel, key and focus messages to the tools' browser. Two lists of live windows
 * and dialogs let CloseFor and CloseWith find the tools by the client they inspect. A hidden
 * dialog owns the context menu and runs its command callback once. Every window here needs
 * RegisterClasses to succeed first.
 */
#include "DevToolsDialog.h"

#include "CefHost.h"

#include "plat/messages.h"
#include "plat/web.h"
#include "velourui/VelourMenu.h"
#include "velourui/VelourUI.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr wchar_t kLayout[] = L"DevToolsDialog.xml";

// Every tools window alive, with the client whose browser it inspects.
std::vector<CDevToolsWindow*>& LiveWindows() {
    // Made on first use. Create adds each window and the destructor removes it, so the list holds
    // only windows whose objects still exist.
    static std::vector<CDevToolsWindow*> windows;
    return windows;
}

// CreateWindowEx sends messages before Create stores the pointer, and WM_NCDESTROY clears it.
// Messages outside that span get default handling.
LRESULT DevToolsWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<CDevToolsWindow*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
    if (self == nullptr) return DefWindowProc(hwnd, msg, wParam, lParam);
    return self->WindowProc(msg, wParam, lParam);
}

// The flag is set only when the library's dialog class is found afterwards, so a failed attempt is
// tried again on the next call.
bool RegisterClasses() {
    static bool registered = false;
    if (registered) return true;
    WNDCLASSEX cls;
    // The library's dialogs need their window class; the host has no
    // application object to register it.
    if (!GetClassInfoEx(L"VelourDialog", &cls)) UI::VelourUI::WinMain(nullptr, L"", 0);
    // The tools' own class, whose procedure forwards each message to the object stored in the
    // window's user data.
    if (!GetClassInfoEx(CDevToolsWindow::kClassName, &cls)) {
        WNDCLASSEX tools;
        tools.lpfnWndProc = &DevToolsWindowProc;
        tools.hCursor = LoadCursor(nullptr, IDC_ARROW);
        tools.lpszClassName = CDevToolsWindow::kClassName;
        if (RegisterClassEx(&tools) == 0) return false;
    }
    registered = GetClassInfoEx(L"VelourDialog", &cls) != 0;
    return registered;
}

// Every tools dialog alive.
std::vector<CDevToolsDialog*>& LiveDialogs() {
    static std::vector<CDevToolsDialog*> dialogs;
    return dialogs;
}

// Shrinks the rect by the dialog insets, with top given by the caller, and clamps so width and
// height never go negative. Example: 0,0,800,600 with top 36 gives 5,36,795,595, which is 790 by
// 559.
UI::CRect Deflated(UI::CRect rect, int32_t top) {
    rect.left += CDevToolsDialog::kInsetLeft;
    rect.top += top;
    rect.right -= CDevToolsDialog::kInsetRight;
    rect.bottom -= CDevToolsDialog::kInsetBottom;
    if (rect.right < rect.left) rect.right = rect.left;
    if (rect.bottom < rect.top) rect.bottom = rect.top;
    return rect;
}

}  // namespace

// ---- The dialog ----------------------------------------------------------------

CDevToolsDialog::CDevToolsDialog() : UI::CVelourDialog(kLayout) { LiveDialogs().push_back(this); }

// The dialog leaves the list when it is destroyed, so CloseWith never reaches a deleted dialog.
CDevToolsDialog::~CDevToolsDialog() {
    auto& dialogs = LiveDialogs();
    dialogs.erase(std::remove(dialogs.begin(), dialogs.end(), this), dialogs.end());
}

// After the dialog is resized, its first child is taken as the tools' window and fitted with the
// later top inset of 36.
void CDevToolsDialog::SetRect(const UI::CRect& rect) {
    UI::CVelourDialog::SetRect(rect);
    const HWND child = ::GetWindow(m_hWnd, GW_CHILD);
    if (!child) return;
    const UI::CRect place = Deflated(GetRect(), kInsetTop);
    ::MoveWindow(child, place.left, place.top, place.Width(), place.Height(), TRUE);
}

// No inset: the tools' window takes the whole dialog but its margins.
UI::CRect CDevToolsDialog::GetClientRect() const { return GetRect(); }

// Only the views' own backgrounds: no velour, colour, shadow or border that
// would show around or under the tools.
void CDevToolsDialog::DrawBackground(HDC hdc) { UI::CVelourView::DrawBackground(hdc); }

// A layered window would hide its child window: the tools must be drawn.
void CDevToolsDialog::OnInitDialog() {
    // The base class sets the dialog up first; the layered style is removed afterwards.
    UI::CVelourDialog::OnInitDialog();
    ModifyStyleEx(WS_EX_LAYERED, 0);
}

// Fails with no client or when the classes cannot be registered. Otherwise it makes the dialog,
// records the client, places the tools' window at the creation insets and shows the dialog.
CDevToolsDialog* CDevToolsDialog::Show(plat::web::Engine& engine, CCefHost* client) {
    if (client == nullptr || !RegisterClasses()) return nullptr;
    auto* dialog = new CDevToolsDialog();
    // The dialog has no owner window.
    if (!dialog->Create(HWND(), WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) {
        // A window that was made and then failed deletes its object with it.
        if (!dialog->GetHWND()) delete dialog;
        return nullptr;
    }
    // Recorded only after a successful Create, so CloseWith finds only dialogs that have a window.
    dialog->m_pClient = client;
    const UI::CRect place = Deflated(dialog->GetRect(), kInsetTopAtCreation);
    // The result is not checked: when no window is made, the dialog opens empty.
    CDevToolsWindow::Create(dialog->GetHWND(), place, engine, client);
    dialog->ShowWindow(SW_SHOW);
    return dialog;
}

void CDevToolsDialog::CloseFor(const CCefHost* client) {
    if (client == nullptr) return;
    // A copy is iterated, because DestroyWindow ends in WM_NCDESTROY. That deletes the object, and
    // its destructor erases it from the live list.
    const std::vector<CDevToolsWindow*> windows = LiveWindows();
    for (CDevToolsWindow* w : windows)
        if (w->GetClient() == client) ::DestroyWindow(w->GetHWND());
}

// Handles are collected before any dialog is destroyed, because each dialog's destructor erases it
// from the list being scanned.
void CDevToolsDialog::CloseWith(const CCefHost* client) {
    if (client == nullptr) return;
    std::vector<HWND> closing;
    for (CDevToolsDialog* d : LiveDialogs())
        if (d->m_pClient == client) {
            // Clearing the client here means a second CloseWith for the same client finds nothing.
            d->m_pClient = nullptr;
            closing.push_back(d->GetHWND());
        }
    // The tools in them must not reach the client meanwhile.
    for (CDevToolsWindow* w : LiveWindows())
        if (w->GetClient() == client) w->ForgetClient();
    // A handle is skipped when it is no longer a window by the time its turn comes.
    for (HWND hwnd : closing)
        if (::IsWindow(hwnd)) ::DestroyWindow(hwnd);
}

// ---- The tools' window ---------------------------------------------------------

const std::vector<CDevToolsWindow*>& CDevToolsWindow::All() { return LiveWindows(); }

// Order of steps: make the window, attach the object, list it, then ask the engine for the tools'
// browser. The callbacks capture the raw object, and the object owns the browser that calls them.
CDevToolsWindow* CDevToolsWindow::Create(HWND parent, const UI::CRect& rect, plat::web::Engine& engine,
                                         CCefHost* client) {
    // A client without a browser has nothing to inspect, so nothing is made.
    if (!RegisterClasses() || client == nullptr || client->GetBrowser() == nullptr) return nullptr;
    const HWND hwnd = CreateWindowEx(0, kClassName, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS |
                                                             WS_TABSTOP,
                                     rect.left, rect.top, rect.Width(), rect.Height(), parent);
    if (!hwnd) return nullptr;
    // The object exists only once the window does. Messages sent during CreateWindowEx find no
    // pointer yet.
    auto* self = new CDevToolsWindow();
    self->m_hWnd = hwnd;
    self->m_pClient = client;
    self->m_hCursor = LoadCursor(nullptr, IDC_ARROW);
    SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    LiveWindows().push_back(self);

    plat::web::BrowserEvents events;
    // The changed rect is ignored: each frame is copied whole.
    events.onFrame = [self](const uint8_t* bgra, int32_t w, int32_t h, const plat::web::FrameRect&) {
        self->OnFrame(bgra, w, h);
    };
    events.onCursor = [self](const std::string& css) {
        // The cursor is set at once only when the pointer is inside the client area. Otherwise
        // WM_SETCURSOR applies it when the pointer comes in.
        self->m_hCursor = MakeStandardCursor(CCefHost::StandardCursorId(css));
        POINT pt;
        RECT rc;
        if (GetCursorPos(&pt) && ScreenToClient(self->m_hWnd, &pt) && GetClientRect(self->m_hWnd, &rc) &&
            pt.x >= rc.left && pt.x < rc.right && pt.y >= rc.top && pt.y < rc.bottom)
            SetCursor(self->m_hCursor);
    };
    // The tools' window stays, empty, when Chromium refuses the tools.
    self->m_pBrowser = engine.CreateDevTools(*client->GetBrowser(), std::max(rect.Width(), 1),
                                             std::max(rect.Height(), 1), std::move(events));
    return self;
}

// The browser is closed before it is released; the bitmap and DC are freed last.
CDevToolsWindow::~CDevToolsWindow() {
    auto& windows = LiveWindows();
    windows.erase(std::remove(windows.begin(), windows.end(), this), windows.end());
    if (m_pBrowser) m_pBrowser->Close();
    m_pBrowser.reset();
    ReleaseFrame();
}

// The original bitmap goes back into the DC before the DC is deleted, so the DIB is not selected
// when it is freed. The zeroed sizes make the next frame allocate again.
void CDevToolsWindow::ReleaseFrame() {
    if (m_hFrameDC) {
        SelectObject(m_hFrameDC, m_hOldBitmap);
        DeleteDC(m_hFrameDC);
    }
    if (m_hFrameBitmap) DeleteObject(m_hFrameBitmap);
    m_hFrameDC = nullptr;
    m_hFrameBitmap = nullptr;
    m_hOldBitmap = nullptr;
    m_pFrameBits = nullptr;
    m_nFrameWidth = m_nFrameHeight = 0;
}

// The frame is kept laid over white, as the tools show on an opaque window.
void CDevToolsWindow::OnFrame(const uint8_t* bgra, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return;
    // A new bitmap is made for the first frame, after a failed allocation, or when the size
    // changes.
    if (width != m_nFrameWidth || height != m_nFrameHeight || !m_pFrameBits) {
        ReleaseFrame();
        BITMAPINFO info{};
        info.bmiHeader.biWidth = width;
        // A negative height gives a top-down DIB, so row 0 is the top row, in the same order as
        // the source rows.
        info.bmiHeader.biHeight = -height;
        void* bits = nullptr;
        m_hFrameDC = CreateCompatibleDC(nullptr);
        m_hFrameBitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits);
        // On any partial failure, whatever was made is freed and this frame is dropped.
        if (!m_hFrameDC || !m_hFrameBitmap || bits == nullptr) {
            ReleaseFrame();
            return;
        }
        m_hOldBitmap = SelectObject(m_hFrameDC, m_hFrameBitmap);
        m_pFrameBits = static_cast<uint8_t*>(bits);
        m_nFrameWidth = width;
        m_nFrameHeight = height;
    }
    // Both sides use width times 4 bytes per row. 32-bit rows need no padding.
    const size_t stride = static_cast<size_t>(width) * 4;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* src = bgra + static_cast<size_t>(y) * width * 4;
        uint8_t* dst = m_pFrameBits + static_cast<size_t>(y) * stride;
        for (int32_t x = 0; x < width * 4; x += 4) {
            // Adds the missing coverage as white. Example: colour 0,0,0 with alpha 128 gives 127
            // in each channel, a mid grey.
            const int transparent = 255 - src[x + 3];
            dst[x] = static_cast<uint8_t>(src[x] + transparent);
            dst[x + 1] = static_cast<uint8_t>(src[x + 1] + transparent);
            dst[x + 2] = static_cast<uint8_t>(src[x + 2] + transparent);
            // Stored fully opaque, as the window is painted with a plain copy.
            dst[x + 3] = 255;
        }
    }
    // The pixels were written behind the drawing layer's back.
    plat::MarkDirty(m_hFrameDC);
    // FALSE: WM_ERASEBKGND is not used, because painting fills the whole area anyway.
    InvalidateRect(m_hWnd, nullptr, FALSE);
}

// Shift, Ctrl and Alt come from GetKeyState, whose high bit makes the value negative while the key
// is down. Mouse buttons come from the message's wParam. Key messages pass 0, so they carry no
// button flags.
int32_t CDevToolsWindow::Modifiers(WPARAM mouseKeys) const {
    int32_t flags = 0;
    if (GetKeyState(VK_SHIFT) < 0) flags |= plat::web::kShiftDown;
    if (GetKeyState(VK_CONTROL) < 0) flags |= plat::web::kControlDown;
    if (GetKeyState(VK_MENU) < 0) flags |= plat::web::kAltDown;
    if (mouseKeys & MK_LBUTTON) flags |= plat::web::kLeftButton;
    if (mouseKeys & MK_MBUTTON) flags |= plat::web::kMiddleButton;
    if (mouseKeys & MK_RBUTTON) flags |= plat::web::kRightButton;
    return flags;
}

LRESULT CDevToolsWindow::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    const HWND hwnd = m_hWnd;
    plat::web::Browser* browser = m_pBrowser.get();
    const int32_t x = GET_X_LPARAM(lParam);
    const int32_t y = GET_Y_LPARAM(lParam);
    // A press takes focus and capture, so a drag that leaves the window keeps reporting. Capture
    // is released on a release only when no button is still held.
    auto click = [&](plat::web::MouseButton button, bool up) {
        if (!up) {
            SetFocus(hwnd);
            SetCapture(hwnd);
        } else if (GetCapture() == hwnd && (wParam & (MK_LBUTTON | MK_MBUTTON | MK_RBUTTON)) == 0) {
            ReleaseCapture();
        }
        if (browser) browser->MouseClick(x, y, Modifiers(wParam), button, up);
        return 0;
    };
    switch (msg) {
    // Fills the client area white, then copies the frame clipped to it. Any area beyond the frame
    // stays white.
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC hdc = BeginPaint(hwnd, &ps);
        RECT rc;
        GetClientRect(hwnd, &rc);
        const HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
        FillRect(hdc, &rc, white);
        DeleteObject(white);
        if (m_hFrameDC)
            BitBlt(hdc, 0, 0, std::min<int32_t>(m_nFrameWidth, rc.right), std::min<int32_t>(m_nFrameHeight, rc.bottom),
                   m_hFrameDC, 0, 0, SRCCOPY);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        // Reports the background as erased; WM_PAINT covers the whole area.
        return 1;
    case WM_SIZE:
        // Zero sizes, such as a minimized window, are not passed on.
        if (browser && LOWORD(lParam) > 0 && HIWORD(lParam) > 0) browser->Resize(LOWORD(lParam), HIWORD(lParam));
        return 0;
    case WM_SETCURSOR:
        SetCursor(m_hCursor);
        return 1;
    case WM_MOUSEMOVE:
        // A leave notice must be asked for again after each leave. The flag avoids asking on every
        // move, and WM_MOUSELEAVE clears it.
        if (!m_bTracking) {
            TRACKMOUSEEVENT tme;
            tme.cbSize = sizeof tme;
            tme.dwFlags = TME_LEAVE;
            tme.hwndTrack = hwnd;
            m_bTracking = TrackMouseEvent(&tme) != 0;
        }
        if (browser) browser->MouseMove(x, y, Modifiers(wParam), false);
        return 0;
    case WM_MOUSELEAVE:
        m_bTracking = false;
        if (browser) browser->MouseMove(0, 0, Modifiers(0), true);
        return 0;
    case WM_LBUTTONDOWN:
    // A double click is passed as an ordinary press.
    case WM_LBUTTONDBLCLK:
        return click(plat::web::MouseButton::Left, false);
    case WM_LBUTTONUP:
        return click(plat::web::MouseButton::Left, true);
    case WM_MBUTTONDOWN:
        return click(plat::web::MouseButton::Middle, false);
    case WM_MBUTTONUP:
        return click(plat::web::MouseButton::Middle, true);
    case WM_RBUTTONDOWN:
        return click(plat::web::MouseButton::Right, false);
    case WM_RBUTTONUP:
        return click(plat::web::MouseButton::Right, true);
    case WM_CAPTURECHANGED:
        // The browser is told only when capture goes to a window other than this one.
        if (browser && HWND(static_cast<uint32_t>(lParam)) != hwnd) browser->CaptureLost();
        return 0;
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL: {
        // Wheel points come in screen coordinates.
        POINT pt{x, y};
        ScreenToClient(hwnd, &pt);
        const int32_t delta = GET_WHEEL_DELTA_WPARAM(wParam);
        // A wheel turned right scrolls right; the browser takes left as positive.
        if (browser)
            browser->MouseWheel(pt.x, pt.y, Modifiers(GET_KEYSTATE_WPARAM(wParam)), msg == WM_MOUSEHWHEEL ? -delta : 0,
                                msg == WM_MOUSEWHEEL ? delta : 0);
        return 0;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        // The raw lParam is passed as the native code. The system-key flag is set only for the
        // WM_SYS variants.
        if (browser)
            browser->KeyEvent(plat::web::KeyEventType::RawKeyDown, Modifiers(0), static_cast<int32_t>(wParam),
                              static_cast<int32_t>(lParam), msg == WM_SYSKEYDOWN);
        return 0;
    case WM_KEYUP:
    case WM_SYSKEYUP:
        if (browser)
            browser->KeyEvent(plat::web::KeyEventType::KeyUp, Modifiers(0), static_cast<int32_t>(wParam),
                              static_cast<int32_t>(lParam), msg == WM_SYSKEYUP);
        return 0;
    case WM_CHAR:
    case WM_SYSCHAR:
        if (browser)
            browser->KeyEvent(plat::web::KeyEventType::Char, Modifiers(0), static_cast<int32_t>(wParam),
                              static_cast<int32_t>(lParam), msg == WM_SYSCHAR);
        return 0;
    case WM_SETFOCUS:
        if (browser) browser->SetFocus(true);
        return 0;
    case WM_KILLFOCUS:
        if (browser) browser->SetFocus(false);
        return 0;
    // The last message. The user data is cleared first, so any message that follows gets default
    // handling. After delete, only the local handle and parameters are used.
    case WM_NCDESTROY:
        SetWindowLongPtr(hwnd, GWLP_USERDATA, 0);
        delete this;
        return DefWindowProc(hwnd, msg, wParam, lParam);
    default:
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

// ---- The context menu ----------------------------------------------------------

CDevToolsMenu* CDevToolsMenu::Owner() {
    // The window is checked before the object: the object goes with it.
    static CDevToolsMenu* owner = nullptr;
    // A single owner is reused across menus; one whose window is gone is made again.
    static HWND ownerWnd;
    if (owner != nullptr && ::IsWindow(ownerWnd)) return owner;
    owner = nullptr;
    if (!RegisterClasses()) return nullptr;
    auto* made = new CDevToolsMenu();
    // Never shown: it only takes the menu's command.
    if (!made->Create(HWND(), WS_POPUP)) {
        // As in Show, the object is deleted only when no window was made.
        if (!made->GetHWND()) delete made;
        return nullptr;
    }
    owner = made;
    ownerWnd = made->GetHWND();
    return owner;
}

// Closes any open library menus, then stores the callback. A stored callback whose entry was never
// chosen is dropped.
bool CDevToolsMenu::Popup(const POINT& screen, std::function<void(UINT command)> onCommand) {
    CDevToolsMenu* owner = Owner();
    if (owner == nullptr) return false;
    // The menu's rows: what a page's context menu offers with Ctrl and Shift
    // held.
    UI::CVelourMenu::CloseAll();
    owner->m_onCommand = std::move(onCommand);
    const HWND menu = UI::CVelourMenu::PopupMenuByName(owner, L"DevToolsMenu.xml", UI::CPoint(screen.x, screen.y),
                                                       UI::CSize(0, 0), UI::PopupDirection::RightBottom, nullptr);
    // Named by what its rows offer, not by the library's name.
    if (menu) ::SetWindowText(menu, UI::VelourUI::GetString(L"IDS_DEVTOOLS_TITLE").c_str());
    // True when the menu window was made.
    return menu != HWND();
}

// Both entries, and any id between them, go to OnMenuCommand.
VELOUR_BEGIN_MESSAGE_MAP(CDevToolsMenu, UI::CVelourDialog)
    messageMap.AddCommandRangeHandle(IDM_SHOW_DEVTOOLS, IDM_CLOSE_DEVTOOLS, &CDevToolsMenu::OnMenuCommand);
VELOUR_END_MESSAGE_MAP()

// The command may open a dialog that shows another menu later: this menu's
// handler is used up.
void CDevToolsMenu::OnMenuCommand(UINT, WPARAM id, LPARAM) {
    // The callback is taken out before it runs, so it can call Popup again and store a new handler
    // without overwriting the one running.
    std::function<void(UINT)> run = std::move(m_onCommand);
    // A moved-from std::function has an unspecified state; setting it empty keeps a later command
    // from running the old one.
    m_onCommand = nullptr;
    if (run) run(static_cast<UINT>(id));
}
