// The drag image: the dragged view's picture in a click-through topmost
// window that keeps the grab point under the cursor, closed with the drag.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "framework/drag/DropSourceWindow.h"
#include "plat/gdi.h"
#include "plat/user.h"
#include "plat/user_headless.h"
#include "velourui/DropSource.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourView.h"

namespace UI {
namespace {

// A view that paints its rectangle in one colour.
class SolidView : public CVelourView {
public:
    explicit SolidView(CVelourView* parent) : CVelourView(parent) {}
    void DrawBackground(HDC hdc) override {
        const CRect r = GetRect();
        HBRUSH brush = CreateSolidBrush(RGB(255, 0, 0));
        FillRect(hdc, &r, brush);
        DeleteObject(brush);
    }
};

class DragImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // What start-up registers for every library window.
        WNDCLASSEX cls;
        cls.style = CS_DBLCLKS;
        cls.lpfnWndProc = &CVelourWindow::StaticWindowProc;
        cls.lpszClassName = L"VelourDialog";
        RegisterClassEx(&cls);
        ASSERT_TRUE(owner.Create(HWND(), WS_POPUP));
        ::SetWindowPos(owner.GetHWND(), HWND(), 100, 50, 300, 200, SWP_NOZORDER | SWP_NOACTIVATE);
        view = new SolidView(&owner);
        view->SetRect(CRect(40, 30, 90, 60));  // 50 x 30 at (40, 30)
    }
    void Pump() {
        MSG msg;
        while (PeekMessage(&msg, HWND(), 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    }
    CVelourDialog owner;
    SolidView* view = nullptr;
};

TEST_F(DragImageTest, ShowsTheViewUnderTheCursorWhereTheDragStarted) {
    SetCursorPos(150, 90);  // the press point (50, 40) of the owner, on the screen
    auto* source = new CDropSource(view, POINT{50, 40});
    CDropSourceWindow* image = source->GetDropSourceWindow();
    ASSERT_NE(image, nullptr);
    const HWND hwnd = image->GetHWND();
    ASSERT_TRUE(IsWindow(hwnd));
    EXPECT_TRUE(IsWindowVisible(hwnd));
    RECT r;
    GetWindowRect(hwnd, &r);
    EXPECT_EQ(r.left, 140);  // the view's own place: the grab point is under the cursor
    EXPECT_EQ(r.top, 80);
    EXPECT_EQ(r.right - r.left, 50);
    EXPECT_EQ(r.bottom - r.top, 30);
    const DWORD ex = static_cast<DWORD>(GetWindowLong(hwnd, GWL_EXSTYLE));
    EXPECT_EQ(ex & (WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW | WS_EX_TOPMOST),
              WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
    EXPECT_EQ(ex & WS_EX_APPWINDOW, 0u);
    EXPECT_NE(GetActiveWindow(), hwnd);
    // Its picture is the view's, taken at the view's place.
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(nullptr, 60, 40);
    SelectObject(dc, bitmap);
    image->DrawBackground(dc);
    plat::PixelBuffer pixels;
    ASSERT_TRUE(plat::GetBitmapPixels(bitmap, &pixels));
    auto at = [&](int32_t x, int32_t y) {
        uint32_t px;
        std::memcpy(&px, pixels.bits + y * pixels.stride + x * 4, 4);
        return px;
    };
    EXPECT_EQ(at(0, 0), 0xFFFF0000u);
    EXPECT_EQ(at(49, 29), 0xFFFF0000u);
    EXPECT_EQ(at(50, 29), 0u);  // nothing beyond the view
    EXPECT_EQ(at(49, 30), 0u);
    DeleteDC(dc);
    DeleteObject(bitmap);
    // And that is what the window shows.
    Pump();
    int32_t w = 0, h = 0;
    std::vector<uint32_t> shown;
    ASSERT_TRUE(plat::headless::GetWindowPixels(hwnd, &w, &h, &shown));
    ASSERT_EQ(w, 50);
    ASSERT_EQ(h, 30);
    EXPECT_EQ(shown[0], 0xFFFF0000u);
    EXPECT_EQ(shown[29 * 50 + 49], 0xFFFF0000u);

    // It follows the cursor while the drag goes on.
    SetCursorPos(400, 300);
    EXPECT_EQ(source->QueryContinueDrag(FALSE, MK_LBUTTON), S_OK);
    GetWindowRect(hwnd, &r);
    EXPECT_EQ(r.left, 390);
    EXPECT_EQ(r.top, 290);
    EXPECT_EQ(r.right - r.left, 50);

    // The drag's end closes it.
    EXPECT_EQ(source->Release(), 0u);
    Pump();
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(DragImageTest, NoImageForAViewWithoutWindowOrSize) {
    CVelourView loose;
    loose.SetRect(CRect(0, 0, 10, 10));
    auto* source = new CDropSource(&loose, POINT{1, 1});
    EXPECT_EQ(source->GetDropSourceWindow(), nullptr);
    EXPECT_EQ(source->QueryContinueDrag(FALSE, MK_LBUTTON), S_OK);  // the drag goes on without it
    source->Release();

    view->SetRect(CRect(40, 30, 40, 60));
    source = new CDropSource(view, POINT{40, 40});
    EXPECT_EQ(source->GetDropSourceWindow(), nullptr);
    source->Release();
}

}  // namespace
}  // namespace UI
