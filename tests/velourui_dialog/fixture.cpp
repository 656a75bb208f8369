/*
 * Provides the probe views, probe dialog and fixture for the dialog tests. CProbeView and
 * CProbeFloat write each input event they receive to the shared g_log, as their name plus an event
 * and point, and mostly then pass it on to the base class. CProbeDialog counts idles and redraws,
 * records modal messages in g_log and keeps command ids in a list. DialogTest::SetUp registers the
 * VelourDialog window class once per process and clears the log; TearDown destroys every host
 * window, releases held keys and resets the headless monitors and idle hook. Pump drains the
 * thread's queue so posted messages arrive before a test checks them.
 */
#include "fixture.h"

#include "plat/gdi.h"
#include "velourui/VelourUIHelper.h"

namespace dialog_test {

// Shared by every probe. Entries look like "a.down(3,4)". SetUp clears it before each test.
std::vector<std::wstring> g_log;

namespace {
std::wstring At(const UI::CPoint& p) {
    return L"(" + std::to_wstring(p.x) + L"," + std::to_wstring(p.y) + L")";
}
void Fill(HDC hdc, const UI::CRect& rect, COLORREF color) {
    // A colour of 0, which is black, means no fill, so a probe without a fill leaves the canvas
    // untouched.
    if (!color)
        return;
    HBRUSH brush = ::CreateSolidBrush(color);
    ::FillRect(hdc, &rect, brush);
    ::DeleteObject(brush);
}
}  // namespace

// ---------------------------------------------------------------------------

CProbeView::CProbeView(UI::CVelourView* parent, const std::wstring& n, UI::CRect place, bool c)
    : UI::CVelourView(parent), name(n), claims(c) {
    // The place rectangle becomes the layout size and the offsets from the parent. For example,
    // CRect(10, 20, 60, 40) gives a 50 x 20 view at left 10, top 20.
    SetLayoutWidth(place.Width());
    SetLayoutHeight(place.Height());
    SetLayoutAlignParentLeft(place.left);
    SetLayoutAlignParentTop(place.top);
}

void CProbeView::HandleLButtonDown(const UI::CPoint& point, BOOL& handled) {
    g_log.push_back(name + L".down" + At(point));
    lastPoint = point;
    // The base class runs first; a claiming probe then forces handled to TRUE, whatever the base
    // class decided.
    UI::CVelourView::HandleLButtonDown(point, handled);
    if (claims)
        handled = TRUE;
}
void CProbeView::HandleLButtonUp(const UI::CPoint& point) {
    g_log.push_back(name + L".up" + At(point));
    UI::CVelourView::HandleLButtonUp(point);
}
void CProbeView::HandleMouseMove(const UI::CPoint& point, UINT flags) {
    lastPoint = point;
    UI::CVelourView::HandleMouseMove(point, flags);
}
void CProbeView::HandleMouseEnter() {
    g_log.push_back(name + L".enter");
    UI::CVelourView::HandleMouseEnter();
}
void CProbeView::HandleMouseLeave() {
    g_log.push_back(name + L".leave");
    UI::CVelourView::HandleMouseLeave();
}
void CProbeView::HandleMouseWheel(int32_t delta) {
    // Wheel events are logged only and not passed on to the base class.
    g_log.push_back(name + L".wheel" + std::to_wstring(delta));
}
void CProbeView::HandleKeyDown(UINT ch, UINT, UINT, BOOL& handled) {
    g_log.push_back(name + L".key" + std::to_wstring(ch));
    // handled is set only when keys is on; otherwise the key is left unclaimed for others.
    if (keys)
        handled = TRUE;
}
void CProbeView::HandleChar(UINT ch, UINT, UINT, BOOL&) {
    g_log.push_back(name + L".char" + std::to_wstring(ch));
}
void CProbeView::HandleSetFocus() {
    g_log.push_back(name + L".setfocus");
}
void CProbeView::HandleKillFocus() {
    g_log.push_back(name + L".killfocus");
}
void CProbeView::HandleTabKeyDownSetFocus() {
    g_log.push_back(name + L".tab");
}
void CProbeView::DrawForeground(HDC hdc) {
    Fill(hdc, GetRect(), fill);
    UI::CVelourView::DrawForeground(hdc);
}
void CProbeView::RedrawView(BOOL update) {
    // Redraws that arrive while redraw is locked are counted apart from the others. Both then go
    // on to the base class.
    if (IsLockRedraw())
        ++lockedRedraws;
    else
        ++redraws;
    UI::CVelourView::RedrawView(update);
}

CProbeFloat::CProbeFloat(UI::CVelourView* parent, const std::wstring& n, UI::CRect place, int32_t zOrder)
    : UI::CVelourFloatLayout(parent), name(n) {
    SetLayoutWidth(place.Width());
    SetLayoutHeight(place.Height());
    SetLayoutAlignParentLeft(place.left);
    SetLayoutAlignParentTop(place.top);
    SetZOrder(zOrder);
}
void CProbeFloat::HandleLButtonDown(const UI::CPoint& point, BOOL& handled) {
    g_log.push_back(name + L".down" + At(point));
    UI::CVelourFloatLayout::HandleLButtonDown(point, handled);
    // A float probe claims every press, after the base class has run.
    handled = TRUE;
}
void CProbeFloat::DrawForeground(HDC hdc) {
    Fill(hdc, GetRect(), fill);
    UI::CVelourFloatLayout::DrawForeground(hdc);
}

// ---------------------------------------------------------------------------

VELOUR_BEGIN_MESSAGE_MAP(CProbeDialog, UI::CVelourDialog)
    messageMap.AddHandle(UI::WM_VELOUR_ACTIVE_MODAL_DIALOG, &CProbeDialog::OnActiveModal);
    messageMap.AddHandle(UI::WM_VELOUR_BEGIN_DO_MODAL, &CProbeDialog::OnBeginModal);
    messageMap.AddHandle(UI::WM_VELOUR_END_DO_MODAL, &CProbeDialog::OnEndModal);
    // WM_TEST_PRIVATE and WM_TEST_PRIVATE_HIGH share one handler. Command ids 1000 to 1999, and
    // the close button, are recorded in commands.
    messageMap.AddHandle(WM_TEST_PRIVATE, &CProbeDialog::OnPrivate);
    messageMap.AddHandle(WM_TEST_START, &CProbeDialog::OnStart);
    messageMap.AddHandle(WM_TEST_PRIVATE_HIGH, &CProbeDialog::OnPrivate);
    messageMap.AddCommandRangeHandle(1000, 1999, &CProbeDialog::OnCommandAny);
    messageMap.AddCommandHandle(UI::ID_SYSBTN_CLOSE, &CProbeDialog::OnCommandAny);
VELOUR_END_MESSAGE_MAP()

void CProbeDialog::OnInitDialog() {
    UI::CVelourDialog::OnInitDialog();
    // After the base initialisation, an optional build callback lets a test add its views.
    if (build)
        build(*this);
}
void CProbeDialog::OnIdle() {
    ++idles;
    UI::CVelourDialog::OnIdle();
}
BOOL CProbeDialog::PreTranslateMessage(MSG* msg) {
    // Returns TRUE only for the message number held in consume; a consume of 0 matches nothing.
    // The base class is never called here.
    return consume && msg->message == consume ? TRUE : FALSE;
}
void CProbeDialog::OnEndDialog() {
    // The test's flag is set before the base class ends the dialog.
    if (ended)
        *ended = true;
    UI::CVelourDialog::OnEndDialog();
}
void CProbeDialog::DrawForeground(HDC hdc) {
    UI::CVelourDialog::DrawForeground(hdc);
    // The dialog's own fill is drawn after the base drawing, so it lies on top of it.
    Fill(hdc, fillRect, fill);
}
void CProbeDialog::HandleVelourChange() {
    ++velourChanges;
    UI::CVelourDialog::HandleVelourChange();
}
void CProbeDialog::HandleFontSizeChange() {
    ++fontChanges;
    UI::CVelourDialog::HandleFontSizeChange();
}
LRESULT CProbeDialog::OnActiveModal(WPARAM wParam, LPARAM lParam) {
    g_log.push_back(L"active-modal");
    return UI::CVelourDialog::OnActiveModalDialog(wParam, lParam);
}
LRESULT CProbeDialog::OnPrivate(WPARAM wParam, LPARAM) {
    g_log.push_back(L"private" + std::to_wstring(wParam));
    // The fixed result 7 lets a test check that a sent message reached this handler.
    return 7;
}
LRESULT CProbeDialog::OnBeginModal(WPARAM wParam, LPARAM lParam) {
    g_log.push_back(L"begin-modal");
    return UI::CVelourDialog::OnBeginDoModal(wParam, lParam);
}
LRESULT CProbeDialog::OnEndModal(WPARAM wParam, LPARAM lParam) {
    g_log.push_back(L"end-modal");
    return UI::CVelourDialog::OnEndDoModal(wParam, lParam);
}
LRESULT CProbeDialog::OnStart(WPARAM, LPARAM) {
    if (onStart)
        onStart();
    return 1;
}
void CProbeDialog::OnCommandAny(UINT, WPARAM id, LPARAM) {
    commands.push_back(static_cast<UINT>(id));
}

// ---------------------------------------------------------------------------

void DialogTest::SetUp() {
    // The static flag limits registration to once per process. GetClassInfoEx also skips classes
    // that are already registered.
    static bool registered = false;
    if (!registered) {
        WNDCLASSEX cls;
        if (!::GetClassInfoEx(L"VelourDialog", &cls)) {
            cls.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
            cls.lpfnWndProc = &UI::CVelourWindow::StaticWindowProc;
            cls.lpszClassName = L"VelourDialog";
            ASSERT_NE(::RegisterClassEx(&cls), 0);
        }
        registered = true;
    }
    g_log.clear();
    // Every test starts with the auto-advancing clock and with no idle hook left over from earlier
    // tests.
    plat::headless::SetAutoAdvanceClock(true);
    plat::headless::SetIdleHook(nullptr);
}

void DialogTest::TearDown() {
    ::ReleaseCapture();
    // Destroying an owner destroys what it owns: walk a copy.
    std::vector<HWND> windows;
    for (const auto& entry : UI::CVelourWindow::s_mapWndHost)
        windows.push_back(entry.first);
    for (HWND hwnd : windows) {
        // A window may already be gone, destroyed along with its owner earlier in the loop.
        if (::IsWindow(hwnd))
            ::DestroyWindow(hwnd);
    }
    Pump();
    // Any key still held down through the headless platform is released, so no test inherits a
    // pressed key.
    for (int vk = 1; vk < 256; ++vk)
        if (::GetAsyncKeyState(vk) & 0x8000)
            plat::headless::Key(vk, false);
    Pump();
    BYTE keys[256] = {};
    ::SetKeyboardState(keys);
    plat::headless::ResetMonitors();
    plat::headless::SetIdleHook(nullptr);
    Pump();
}

void DialogTest::Pump() {
    MSG m;
    // A null window takes every message for this thread. The loop stops only when the queue is
    // empty.
    while (::PeekMessage(&m, HWND(), 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&m);
        ::DispatchMessage(&m);
    }
}

CProbeDialog* DialogTest::MakeModeless(int32_t x, int32_t y, int32_t w, int32_t h, DWORD style, HWND parent) {
    auto* dialog = new CProbeDialog();
    if (!dialog->Create(parent, style)) {
        delete dialog;
        ADD_FAILURE() << "no window";
        return nullptr;
    }
    UI::CRect client(x, y, x + w, y + h);
    // A popup's window grows 7 pixels on each side around the requested rectangle. For example, x
    // = 100 and w = 200 give a window left of 93 and a width of 214.
    if (style & WS_POPUP)
        client.InflateRect(7, 7, 7, 7);
    ::SetWindowPos(dialog->GetHWND(), HWND(), client.left, client.top, client.Width(), client.Height(),
                   SWP_NOZORDER | SWP_NOACTIVATE);
    dialog->ShowWindow(SW_SHOW);
    Pump();
    return dialog;
}

UI::CRect DialogTest::WindowRect(HWND hwnd) {
    RECT r{};
    ::GetWindowRect(hwnd, &r);
    return UI::CRect(r);
}

COLORREF DialogTest::Pixel(HWND hwnd, int32_t x, int32_t y, BYTE* alpha) {
    int32_t w = 0, h = 0;
    std::vector<uint32_t> px;
    // Returns CLR_INVALID if the pixels cannot be read or the point lies outside the window.
    if (!plat::headless::GetWindowPixels(hwnd, &w, &h, &px) || x < 0 || y < 0 || x >= w || y >= h)
        return CLR_INVALID;
    // Pixels are stored row by row, so the index is y * w + x.
    const uint32_t v = px[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
    const BYTE a = static_cast<BYTE>(v >> 24);
    if (alpha)
        *alpha = a;
    // Undoes premultiplied alpha as channel * 255 / alpha. For example, alpha 128 and channel 64
    // give 127. A fully clear pixel gives black.
    auto un = [a](uint32_t c) { return a ? static_cast<BYTE>(c * 255 / a) : static_cast<BYTE>(0); };
    return RGB(un((v >> 16) & 0xFF), un((v >> 8) & 0xFF), un(v & 0xFF));
}

}  // namespace dialog_test
