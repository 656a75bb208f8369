/*
 * Supplies the shared test fixtures: pages that paint a solid colour with an optional green edge
 * stripe and count clicks, memory DCs whose pixels can be written and read back, and a test base
 * that owns a shown popup dialog. CMemory selects its bitmap into its own DC and keeps the
 * previous object so the destructor can restore it before deleting. AnimTest::SetUp registers the
 * dialog window class once per process, creates and shows the dialog, drains the queue and only
 * then makes it the main window. TearDown clears the main window before destroying the dialog.
 */
#include "anim_support.h"

#include "velourui/VelourUI.h"
#include "velourui/VelourWindow.h"

namespace anim_test {

CPage::CPage(UI::CVelourView* parent, int32_t id, uint32_t c, bool s, bool v)
    : UI::CVelourView(parent), color(c), stripe(s), vertical(v) {
    SetId(id);
}

void CPage::DrawForeground(HDC hdc) {
    const UI::CRect r = GetRect();
    // Splits 0xAARRGGBB into alpha, red, green and blue bytes; kGreen 0xFF00FF00 gives A=FF, R=00,
    // G=FF, B=00.
    auto argb = [](uint32_t c) {
        return plat::Color(static_cast<BYTE>(c >> 24), static_cast<BYTE>(c >> 16), static_cast<BYTE>(c >> 8),
                           static_cast<BYTE>(c));
    };
    UI::VelourUI::FillRect(hdc, r, argb(color));
    if (stripe) {
        UI::CRect edge = r;
        // The 10-pixel stripe runs along the top edge when vertical, otherwise along the left
        // edge.
        if (vertical)
            edge.bottom = edge.top + 10;
        else
            edge.right = edge.left + 10;
        UI::VelourUI::FillRect(hdc, edge, argb(kGreen));
    }
    // Called after the fill and stripe, so anything the base draws lands on top of them.
    UI::CVelourView::DrawForeground(hdc);
}

void CPage::HandleLButtonDown(const UI::CPoint& point, BOOL& handled) {
    ++clicks;
    UI::CVelourView::HandleLButtonDown(point, handled);
}

CMemory::CMemory(int32_t width, int32_t height) {
    dc = ::CreateCompatibleDC(nullptr);
    m_bitmap = UI::VelourUI::CreateCompatibleBitmap(dc, width, height, nullptr);
    // Keeps the previously selected object so the destructor can select it back before the bitmap
    // is deleted.
    m_old = ::SelectObject(dc, m_bitmap);
    Fill(kClear);
}

CMemory::~CMemory() {
    ::SelectObject(dc, m_old);
    ::DeleteObject(m_bitmap);
    ::DeleteDC(dc);
}

uint32_t CMemory::Pixel(int32_t x, int32_t y) const {
    plat::PixelBuffer buffer;
    // Fails or goes out of range with a fixed marker, which none of the colour constants equals.
    if (!plat::GetDCPixels(dc, &buffer) || x < 0 || y < 0 || x >= buffer.width || y >= buffer.height)
        return 0xDEADBEEF;
    // Rows are stride bytes apart and pixels 4 bytes; with a stride of 1600, (2, 1) starts at byte
    // 1608.
    const uint8_t* p = buffer.bits + static_cast<size_t>(y) * static_cast<size_t>(buffer.stride) + 4u * x;
    // Bytes are read low to high, so memory order B, G, R, A yields 0xAARRGGBB.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

void CMemory::Fill(uint32_t color) {
    plat::PixelBuffer buffer;
    if (!plat::GetDCPixels(dc, &buffer))
        return;
    for (int32_t y = 0; y < buffer.height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(buffer.bits + static_cast<size_t>(y) * buffer.stride);
        for (int32_t x = 0; x < buffer.width; ++x)
            row[x] = color;
    }
    // Marks the DC changed after its bits were written directly.
    plat::MarkDirty(dc);
}

UI::CXMLNode Node(const std::wstring& xml) {
    UI::CXMLNode node;
    UI::VelourUI::StringToNode(node, xml);
    return node;
}

void AnimTest::SetUp() {
    // Shared by every test in the process, so the class is registered at most once.
    static bool registered = false;
    if (!registered) {
        WNDCLASSEX cls;
        if (!::GetClassInfoEx(L"VelourDialog", &cls)) {
            cls.style = CS_DBLCLKS;
            cls.lpfnWndProc = &UI::CVelourWindow::StaticWindowProc;
            cls.lpszClassName = L"VelourDialog";
            // ASSERT_NE returns from SetUp on failure, leaving registered false.
            ASSERT_NE(::RegisterClassEx(&cls), 0);
        }
        registered = true;
    }
    plat::headless::SetAutoAdvanceClock(true);
    m_dialog = new CTestDialog();
    ASSERT_TRUE(m_dialog->Create(HWND(), WS_POPUP));
    m_hwnd = m_dialog->GetHWND();
    ::SetWindowPos(m_hwnd, HWND(), 100, 100, 600, 400, SWP_NOZORDER | SWP_NOACTIVATE);
    m_dialog->ShowWindow(SW_SHOW);
    Pump();
    // Set after the queue is drained, so the dialog's creation messages are handled before it is
    // the main window.
    UI::VelourUI::SetMainWnd(m_dialog);
}

void AnimTest::TearDown() {
    UI::VelourUI::SetMainWnd(nullptr);
    // The dialog may already be gone, for example after a closing ended it.
    if (::IsWindow(m_hwnd))
        ::DestroyWindow(m_hwnd);
    Pump();
}

void AnimTest::Pump() {
    MSG m;
    while (::PeekMessage(&m, HWND(), 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&m);
        ::DispatchMessage(&m);
    }
}

std::vector<std::pair<WPARAM, LPARAM>> AnimTest::Take(UINT message) {
    std::vector<std::pair<WPARAM, LPARAM>> out;
    MSG m;
    // Filters on the dialog and on this one message number, leaving everything else queued.
    while (::PeekMessage(&m, m_hwnd, message, message, PM_REMOVE))
        out.emplace_back(m.wParam, m.lParam);
    return out;
}

}  // namespace anim_test
