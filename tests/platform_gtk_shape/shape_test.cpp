// Without a compositor nothing shows black that the program did not draw
// black: a layered window's faint pixels (its shadow band) are shaped away,
// so what lies behind shows there instead, and a window just shown is drawn
// from what its windows paint.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "plat/gdi.h"
#include "plat/user.h"
#include "xvfb_support.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kRed = 0xFF0000;

// A window painted all in one colour.
template <BYTE R, BYTE G, BYTE B>
LRESULT PaintIn(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        HBRUSH b = CreateSolidBrush(RGB(R, G, B));
        RECT r;
        GetClientRect(h, &r);
        FillRect(dc, &r, b);
        DeleteObject(b);
        EndPaint(h, &ps);
        return 0;
    }
    return DefWindowProc(h, m, w, l);
}
constexpr auto PaintWhite = &PaintIn<255, 255, 255>;
constexpr auto PaintRed = &PaintIn<255, 0, 0>;

// Registers a window class of the test's own.
bool RegisterTestClass(const wchar_t* name, WNDPROC proc) {
    WNDCLASSEX cls;
    cls.lpfnWndProc = proc;
    cls.lpszClassName = name;
    return RegisterClassEx(&cls) != 0;
}

// One pixel of the screen as 0xRRGGBB, read from the server itself.
uint32_t ScreenPixel(Display* display, int x, int y) {
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0xFFFFFFFFu;
    const unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return static_cast<uint32_t>(p & 0xFFFFFF);
}

// One server for the process: the backend opens its display once.
velour_test::Xvfb& Server() {
    static velour_test::Xvfb server;  // ends at exit
    return server;
}

// Pumps messages until done() holds or a few seconds pass.
template <class F>
bool PumpUntil(F done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
        MSG m;
        while (PeekMessage(&m, HWND(), 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(LayeredShape, AShadowBandShowsWhatIsBehindItWithoutACompositor) {
    velour_test::Xvfb& server = Server();
    if (server.Missing()) GTEST_SKIP() << server.Error();
    ASSERT_TRUE(server.Error().empty()) << server.Error();
    ASSERT_STREQ(plat::GetBackendName(), "gtk");
    Display* display = XOpenDisplay(server.Display().c_str());
    ASSERT_NE(display, nullptr);

    ASSERT_TRUE(RegisterTestClass(L"ShapeBehind", PaintWhite));
    ASSERT_TRUE(RegisterTestClass(L"ShapeLayered", DefWindowProc));

    const HWND behind = CreateWindowEx(0, L"ShapeBehind", L"", WS_POPUP | WS_VISIBLE, 50, 50, 300, 250, HWND());
    ASSERT_TRUE(behind);
    ASSERT_TRUE(PumpUntil([&] { return ScreenPixel(display, 60, 60) == kWhite; }));

    // 120 x 100: a 20-pixel band of faint black (a shadow) round an opaque
    // red middle.
    const int32_t w = 120, h = 100, band = 20;
    BITMAPINFO info{};
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    void* bits = nullptr;
    HDC memory = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits);
    ASSERT_TRUE(bitmap && bits);
    HGDIOBJ old = SelectObject(memory, bitmap);
    auto* px = static_cast<uint32_t*>(bits);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const bool inside = x >= band && x < w - band && y >= band && y < h - band;
            px[y * w + x] = inside ? 0xFFFF0000u : 0x3C000000u;
        }
    plat::MarkDirty(memory);

    const HWND top = CreateWindowEx(WS_EX_LAYERED | WS_EX_TOOLWINDOW, L"ShapeLayered", L"", WS_POPUP, 100, 100, w, h, HWND());
    ASSERT_TRUE(top);
    POINT pos{100, 100}, origin{0, 0};
    SIZE size{w, h};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    ASSERT_TRUE(UpdateLayeredWindow(top, nullptr, &pos, &size, memory, &origin, 0, &blend, ULW_ALPHA));
    ShowWindow(top, SW_SHOWNOACTIVATE);

    EXPECT_TRUE(PumpUntil([&] { return ScreenPixel(display, 100 + w / 2, 100 + h / 2) == kRed; }));
    // Every corner and side of the band shows the white window behind.
    const int points[][2] = {{102, 102}, {100 + w / 2, 105}, {100 + w - 3, 100 + h - 3}, {105, 100 + h / 2}};
    for (const auto& p : points) {
        uint32_t seen = 0;
        EXPECT_TRUE(PumpUntil([&] { return (seen = ScreenPixel(display, p[0], p[1])) == kWhite; }))
            << p[0] << "," << p[1] << " shows 0x" << std::hex << seen;
    }

    DestroyWindow(top);
    DestroyWindow(behind);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    XCloseDisplay(display);
}

// A box fading in (its constant alpha below 255) cannot be blended without a
// compositor: drawn fainter it would only be darker, the whole box nearly
// black while it opens. It shows its own colours, and while wholly
// transparent nothing of it shows.
TEST(LayeredShape, AFadingWindowShowsItsColoursOrNothingWithoutACompositor) {
    velour_test::Xvfb& server = Server();
    if (server.Missing()) GTEST_SKIP() << server.Error();
    ASSERT_TRUE(server.Error().empty()) << server.Error();
    Display* display = XOpenDisplay(server.Display().c_str());
    ASSERT_NE(display, nullptr);

    ASSERT_TRUE(RegisterTestClass(L"FadeBehind", PaintWhite));
    ASSERT_TRUE(RegisterTestClass(L"FadeLayered", DefWindowProc));
    const HWND behind = CreateWindowEx(0, L"FadeBehind", L"", WS_POPUP | WS_VISIBLE, 50, 50, 300, 250, HWND());
    ASSERT_TRUE(behind);
    ASSERT_TRUE(PumpUntil([&] { return ScreenPixel(display, 60, 60) == kWhite; }));

    const int32_t w = 80, h = 60;
    BITMAPINFO info{};
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    void* bits = nullptr;
    HDC memory = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits);
    ASSERT_TRUE(bitmap && bits);
    HGDIOBJ old = SelectObject(memory, bitmap);
    auto* px = static_cast<uint32_t*>(bits);
    for (int32_t i = 0; i < w * h; ++i) px[i] = 0xFFFF0000u;
    plat::MarkDirty(memory);

    const HWND top = CreateWindowEx(WS_EX_LAYERED | WS_EX_TOOLWINDOW, L"FadeLayered", L"", WS_POPUP, 100, 100, w, h, HWND());
    ASSERT_TRUE(top);
    POINT pos{100, 100}, origin{0, 0};
    SIZE size{w, h};
    struct Case {
        BYTE alpha;
        uint32_t shown;
    } cases[] = {{0, kWhite}, {128, kRed}, {0, kWhite}, {30, kRed}, {255, kRed}};  // each unlike the one before
    for (const Case& c : cases) {
        BLENDFUNCTION blend{AC_SRC_OVER, 0, c.alpha, AC_SRC_ALPHA};
        ASSERT_TRUE(UpdateLayeredWindow(top, nullptr, &pos, &size, memory, &origin, 0, &blend, ULW_ALPHA));
        ShowWindow(top, SW_SHOWNOACTIVATE);
        uint32_t seen = 0;
        EXPECT_TRUE(PumpUntil([&] { return (seen = ScreenPixel(display, 100 + w / 2, 100 + h / 2)) == c.shown; }))
            << "alpha " << int(c.alpha) << " shows 0x" << std::hex << seen;
    }

    DestroyWindow(top);
    DestroyWindow(behind);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    XCloseDisplay(display);
}

// A window that only its child draws, as a page's host window is drawn by
// the page: the server asks for its picture as soon as it maps, often before
// the program's loop has come to the paint messages. Its first picture is
// the child's, never the black of surfaces nobody drew on.
TEST(ShownWindow, ItsFirstPictureIsWhatItsChildPaints) {
    velour_test::Xvfb& server = Server();
    if (server.Missing()) GTEST_SKIP() << server.Error();
    ASSERT_TRUE(server.Error().empty()) << server.Error();
    Display* display = XOpenDisplay(server.Display().c_str());
    ASSERT_NE(display, nullptr);

    ASSERT_TRUE(RegisterTestClass(L"ShownBehind", PaintRed));
    ASSERT_TRUE(RegisterTestClass(L"ShownHost", DefWindowProc));
    ASSERT_TRUE(RegisterTestClass(L"ShownPage", PaintWhite));
    const HWND behind = CreateWindowEx(0, L"ShownBehind", L"", WS_POPUP | WS_VISIBLE, 50, 50, 300, 250, HWND());
    ASSERT_TRUE(behind);
    ASSERT_TRUE(PumpUntil([&] { return ScreenPixel(display, 60, 60) == kRed; }));

    const HWND top = CreateWindowEx(0, L"ShownHost", L"", WS_POPUP, 100, 100, 120, 100, HWND());
    ASSERT_TRUE(top);
    ASSERT_TRUE(CreateWindowEx(0, L"ShownPage", L"", WS_CHILD | WS_VISIBLE, 0, 0, 120, 100, top));
    ShowWindow(top, SW_SHOWNOACTIVATE);
    // Only what the server sends is read, no paint message taken, until the
    // window shows anything but what lies beneath it.
    uint32_t seen = kRed;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while ((seen = ScreenPixel(display, 160, 150)) == kRed && std::chrono::steady_clock::now() < end) {
        MSG m;
        PeekMessage(&m, HWND(), WM_USER, WM_USER, PM_NOREMOVE);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(seen, kWhite) << "first shows 0x" << std::hex << seen;
    EXPECT_TRUE(PumpUntil([&] { return (seen = ScreenPixel(display, 160, 150)) == kWhite; }))
        << "shows 0x" << std::hex << seen;

    DestroyWindow(top);
    DestroyWindow(behind);
    XCloseDisplay(display);
}

}  // namespace
