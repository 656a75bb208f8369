// The headless tray: what each icon shows after add, modify and delete, and
// the callback messages that mouse activity over an icon posts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <thread>
#include <vector>

#include "plat/tray.h"
#include "plat/tray_headless.h"

using namespace plat;
using headless::TrayIconState;

namespace {

constexpr UINT kNotify = WM_USER + 1;
constexpr UINT kId = 10000;

// Fixture for the headless tray tests. Each test gets a fresh popup window `hwnd`, and every
// window and icon the fixture creates is recorded so TearDown can release them after the tray is
// reset.
class TrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Class registration is per process, so this static flag limits it to the first SetUp of
        // the run; later tests reuse the class.
        static bool registered = false;
        if (!registered) {
            WNDCLASSEX c;
            c.lpfnWndProc = &DefWindowProc;
            c.lpszClassName = L"TrayTestWindow";
            ASSERT_NE(RegisterClassEx(&c), 0);
            registered = true;
        }
        hwnd = Make();
    }
    void TearDown() override {
        // Emptying the tray first means each test's GetTrayIcons starts from nothing. The final
        // drain throws away notices that a test posted but never took, so a later Taken() sees
        // only its own test's messages.
        headless::RestartTray();
        for (HICON i : icons) DestroyIcon(i);
        // The IsWindow check is needed because some tests destroy their windows themselves, such
        // as `dead` in BadCallsFailWithTheirError and `w` in IconsEndWithTheirWindow.
        for (HWND h : windows)
            if (IsWindow(h)) DestroyWindow(h);
        MSG m;
        while (PeekMessage(&m, HWND(), 0, 0, PM_REMOVE)) {
        }
    }
    // EXPECT rather than ASSERT, so a failed creation is reported but the null handle is still
    // recorded and returned to the caller.
    HWND Make() {
        HWND h = CreateWindowEx(0, L"TrayTestWindow", L"t", WS_POPUP, 0, 0, 50, 50, HWND());
        EXPECT_TRUE(h);
        windows.push_back(h);
        return h;
    }
    // A w x h icon of one colour.
    HICON Icon(int32_t w, int32_t h, uint32_t argb) {
        // One 32-bit value per pixel, so a 16x16 icon holds 256 entries (what
        // AddShowsPictureTipAndCallback checks as pixels.size()) and a row is w*4 bytes. A test
        // that destroys an icon itself must clear `icons`, or TearDown destroys it again.
        std::vector<uint32_t> px(static_cast<size_t>(w) * h, argb);
        HICON i = CreateIconFromPixels(w, h, px.data(), w * 4, TRUE, 0, 0);
        EXPECT_TRUE(i);
        icons.push_back(i);
        return i;
    }
    // Builds a record for the fixture window and kId with callback kNotify; uFlags decides which
    // of these fields Shell_NotifyIcon acts on. A null tip leaves szTip as it is, for tests that
    // fill the field by hand. wcsncpy copies at most 127 characters and zero-pads shorter tips.
    NOTIFYICONDATA Data(UINT flags, HICON icon, const wchar_t* tip) {
        NOTIFYICONDATA d;
        d.hWnd = hwnd;
        d.uID = kId;
        d.uFlags = flags;
        d.uCallbackMessage = kNotify;
        d.hIcon = icon;
        if (tip) wcsncpy(d.szTip, tip, 127);
        return d;
    }
    // Reads back the fixture icon (hwnd, kId). If it is missing, the failure is recorded but `s`
    // is still returned, so the caller's checks report against it.
    TrayIconState Get() {
        TrayIconState s;
        EXPECT_TRUE(headless::GetTrayIcon(hwnd, kId, &s));
        return s;
    }
    // Drains every message posted to this thread's queue, for any window, in the order it was
    // posted; the order checks in the tests rely on that.
    std::vector<MSG> Taken() {
        std::vector<MSG> out;
        MSG m;
        while (PeekMessage(&m, HWND(), 0, 0, PM_REMOVE)) out.push_back(m);
        return out;
    }

    HWND hwnd;
    std::vector<HWND> windows;
    std::vector<HICON> icons;
};

// Sets callback, picture and tip in one call.
constexpr UINT kAll = NIF_MESSAGE | NIF_ICON | NIF_TIP;

TEST_F(TrayTest, AddShowsPictureTipAndCallback) {
    NOTIFYICONDATA d = Data(kAll, Icon(16, 16, 0xFF102030), L"Pelmora");
    ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, &d));
    TrayIconState s = Get();
    EXPECT_EQ(s.callbackMessage, kNotify);
    EXPECT_EQ(s.tip, L"Pelmora");
    EXPECT_EQ(s.width, 16);
    EXPECT_EQ(s.height, 16);
    // 16x16 gives 256 pixels. The ARGB value comes back unchanged, alpha included.
    ASSERT_EQ(s.pixels.size(), 256u);
    EXPECT_EQ(s.pixels[0], 0xFF102030u);
}

TEST_F(TrayTest, PictureIsCopiedSoTheCallerMayDestroyItsIcon) {
    HICON i = Icon(8, 8, 0xFF00FF00);
    NOTIFYICONDATA d = Data(kAll, i, L"x");
    ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, &d));
    // The tray must keep its own copy of the pixels: index 63 is the last of the 8x8 = 64 pixels
    // and still reads green after the handle is gone. Clearing `icons` keeps TearDown from
    // destroying `i` a second time.
    ASSERT_TRUE(DestroyIcon(i));
    icons.clear();
    TrayIconState s = Get();
    EXPECT_EQ(s.width, 8);
    EXPECT_EQ(s.pixels.at(63), 0xFF00FF00u);
}

TEST_F(TrayTest, ModifyChangesOnlyTheFlaggedFields) {
    NOTIFYICONDATA d = Data(kAll, Icon(16, 16, 0xFF0000FF), L"first");
    ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, &d));

    // hIcon is null but NIF_ICON is not set, so the picture must survive; the width check below
    // stays 16.
    NOTIFYICONDATA tip = Data(NIF_TIP, HICON(), L"second");
    tip.uCallbackMessage = 0;  // not flagged: kept
    ASSERT_TRUE(Shell_NotifyIcon(NIM_MODIFY, &tip));
    TrayIconState s = Get();
    EXPECT_EQ(s.tip, L"second");
    EXPECT_EQ(s.width, 16);
    EXPECT_EQ(s.callbackMessage, kNotify);

    // The tip "ignored" is unflagged, so only the picture changes: width 16 becomes 32 while the
    // tip stays "second".
    NOTIFYICONDATA pic = Data(NIF_ICON, Icon(32, 32, 0xFFFF0000), L"ignored");
    ASSERT_TRUE(Shell_NotifyIcon(NIM_MODIFY, &pic));
    s = Get();
    EXPECT_EQ(s.width, 32);
    EXPECT_EQ(s.tip, L"second");
}

// Blinking: the picture goes away and comes back while the icon keeps its
// place, tip and callback.
TEST_F(TrayTest, IconWithoutPictureKeepsItsPlace) {
    HICON i = Icon(16, 16, 0xFF445566);
    NOTIFYICONDATA d = Data(kAll, i, L"tip");
    ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, &d));
    // A second icon added after the first lets the last check see whether changing the first one
    // moved it in the list.
    NOTIFYICONDATA other = d;
    other.uID = kId + 1;
    ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, &other));

    // NIF_ICON with a null hIcon clears the picture instead of failing.
    NOTIFYICONDATA blank = Data(NIF_ICON | NIF_TIP, HICON(), L"tip");
    ASSERT_TRUE(Shell_NotifyIcon(NIM_MODIFY, &blank));
    TrayIconState s = Get();
    EXPECT_EQ(s.width, 0);
    EXPECT_TRUE(s.pixels.empty());
    EXPECT_EQ(s.tip, L"tip");

    NOTIFYICONDATA back = Data(NIF_ICON | NIF_TIP, i, L"tip");
    ASSERT_TRUE(Shell_NotifyIcon(NIM_MODIFY, &back));
    s = Get();
    EXPECT_EQ(s.width, 16);
    // The add, the blank and the restore each count as one picture change, giving 3.
    EXPECT_EQ(s.pictureChanges, 3u);
    std::vector<TrayIconState> all = headless::GetTrayIcons();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].id, kId);  // still first
}

TEST_F(TrayTest, TipIsCutTo127Characters) {
    struct Case {
        std::wstring tip;
        size_t expected;
    } cases[] = {
        {std::wstring(126, L'a'), 126},
        {std::wstring(127, L'b'), 127},
        {std::wstring(128, L'c'), 127},         // no terminating zero in the field
        {std::wstring(130, L'\U0001F600'), 127},  // one character each, never halves
    };
    // Starts with no picture and an empty tip; only the tip changes afterwards.
    NOTIFYICONDATA d = Data(kAll, HICON(), L"");
    ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, &d));
    for (const Case& c : cases) {
        NOTIFYICONDATA m = Data(NIF_TIP, HICON(), nullptr);
        // At most 128 characters go into szTip. In the 128 and 130 cases the whole field is filled
        // with no terminating zero, and the tray still keeps only 127.
        std::copy_n(c.tip.begin(), std::min<size_t>(c.tip.size(), 128), m.szTip);
        ASSERT_TRUE(Shell_NotifyIcon(NIM_MODIFY, &m));
        // The tip length is streamed so a failure names its case.
        EXPECT_EQ(Get().tip, c.tip.substr(0, c.expected)) << c.tip.size();
    }
}

TEST_F(TrayTest, AddingAnExistingIconFailsAndChangesNothing) {
    NOTIFYICONDATA d = Data(kAll, Icon(16, 16, 0xFF000000), L"kept");
    ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, &d));
    NOTIFYICONDATA again = Data(kAll, HICON(), L"lost");
    // Same window and id, so the second add fails; "kept" and the 16-pixel picture show it left
    // the first icon untouched.
    EXPECT_FALSE(Shell_NotifyIcon(NIM_ADD, &again));
    TrayIconState s = Get();
    EXPECT_EQ(s.tip, L"kept");
    EXPECT_EQ(s.width, 16);
    EXPECT_EQ(headless::GetTrayIcons().size(), 1u);
}

TEST_F(TrayTest, DeleteRemovesTheIconAndItsNotices) {
    NOTIFYICONDATA d = Data(kAll, Icon(16, 16, 0xFF000000), L"t");
    ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, &d));
    // After the delete, the same record fails both delete and modify, and mouse activity finds no
    // icon and posts nothing.
    ASSERT_TRUE(Shell_NotifyIcon(NIM_DELETE, &d));
    EXPECT_FALSE(headless::GetTrayIcon(hwnd, kId, nullptr));
    EXPECT_FALSE(Shell_NotifyIcon(NIM_DELETE, &d));
    EXPECT_FALSE(Shell_NotifyIcon(NIM_MODIFY, &d));
    EXPECT_FALSE(headless::TrayMouse(hwnd, kId, WM_LBUTTONUP));
    EXPECT_TRUE(Taken().empty());
    // The same window and id can be added again.
    EXPECT_TRUE(Shell_NotifyIcon(NIM_ADD, &d));
}

TEST_F(TrayTest, BadCallsFailWithTheirError) {
    NOTIFYICONDATA good = Data(kAll, HICON(), L"t");
    ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, &good));

    // `dead` and `gone` were real handles that are now destroyed, as distinct from the made-up
    // values in the cases below. `gone` was the only recorded icon, hence the clear.
    HWND dead = Make();
    ASSERT_TRUE(DestroyWindow(dead));
    HICON gone = Icon(4, 4, 0xFF000000);
    ASSERT_TRUE(DestroyIcon(gone));
    icons.clear();

    struct Case {
        const char* what;
        DWORD message;
        HWND window;
        UINT flags;
        HICON icon;
        DWORD error;
    } cases[] = {
        {"null window", NIM_ADD, HWND(), kAll, HICON(), ERROR_INVALID_WINDOW_HANDLE},
        {"never a window", NIM_ADD, HWND(0x7FFFFFF0u), kAll, HICON(), ERROR_INVALID_WINDOW_HANDLE},
        {"destroyed window", NIM_ADD, dead, kAll, HICON(), ERROR_INVALID_WINDOW_HANDLE},
        {"destroyed icon", NIM_MODIFY, hwnd, NIF_ICON, gone, ERROR_INVALID_CURSOR_HANDLE},
        {"made-up icon", NIM_MODIFY, hwnd, NIF_ICON, HICON(0x7FFFFFF1u), ERROR_INVALID_CURSOR_HANDLE},
        {"unknown operation", 7, hwnd, kAll, HICON(), ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        NOTIFYICONDATA d = Data(c.flags, c.icon, L"changed");
        d.hWnd = c.window;
        // Reset before each call so the check reads this call's error, not one left from an
        // earlier case.
        SetLastError(0);
        EXPECT_FALSE(Shell_NotifyIcon(c.message, &d)) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    SetLastError(0);
    // A null record fails with the same error as an unknown operation.
    EXPECT_FALSE(Shell_NotifyIcon(NIM_ADD, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // No failing case applied its "changed" tip or added an icon.
    EXPECT_EQ(Get().tip, L"t");
    EXPECT_EQ(headless::GetTrayIcons().size(), 1u);
}

// Trace of the expected list: the move gives WM_MOUSEMOVE; the left click gives down, up; the left
// double click gives down, up, DBLCLK, up; the right click gives down, up. That makes nine
// notices, each posted to hwnd with wParam = id and the mouse message in lParam.
TEST_F(TrayTest, MouseActivityPostsTheCallbackInOrder) {
    NOTIFYICONDATA d = Data(kAll, HICON(), L"t");
    ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, &d));
    ASSERT_TRUE(headless::TrayMouse(hwnd, kId, WM_MOUSEMOVE));
    ASSERT_TRUE(headless::TrayClick(hwnd, kId, headless::Button::Left));
    ASSERT_TRUE(headless::TrayClick(hwnd, kId, headless::Button::Left, true));
    ASSERT_TRUE(headless::TrayClick(hwnd, kId, headless::Button::Right));
    const std::vector<UINT> expected = {WM_MOUSEMOVE,   WM_LBUTTONDOWN,   WM_LBUTTONUP,   WM_LBUTTONDOWN, WM_LBUTTONUP,
                                        WM_LBUTTONDBLCLK, WM_LBUTTONUP,   WM_RBUTTONDOWN, WM_RBUTTONUP};
    std::vector<UINT> got;
    for (const MSG& m : Taken()) {
        EXPECT_EQ(m.hwnd, hwnd);
        EXPECT_EQ(m.message, kNotify);
        EXPECT_EQ(m.wParam, kId);
        got.push_back(static_cast<UINT>(m.lParam));
    }
    EXPECT_EQ(got, expected);
}

TEST_F(TrayTest, CallbackMessageCanBeChangedOrAbsent) {
    NOTIFYICONDATA d = Data(NIF_ICON | NIF_TIP, HICON(), L"t");  // no NIF_MESSAGE
    ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, &d));
    // With no callback message set, TrayMouse reports false and posts nothing.
    EXPECT_FALSE(headless::TrayMouse(hwnd, kId, WM_LBUTTONUP));
    EXPECT_TRUE(Taken().empty());

    NOTIFYICONDATA m = Data(NIF_MESSAGE, HICON(), nullptr);
    m.uCallbackMessage = kNotify + 5;
    // NIF_MESSAGE alone replaces the callback; the next notice arrives as kNotify + 5.
    ASSERT_TRUE(Shell_NotifyIcon(NIM_MODIFY, &m));
    ASSERT_TRUE(headless::TrayMouse(hwnd, kId, WM_RBUTTONUP));
    std::vector<MSG> got = Taken();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, kNotify + 5);
}

// Icons are keyed by window and id together: a is (hwnd, kId), b is (hwnd, 7) and c is (other,
// kId). Deleting a leaves b and c in the order they were added, and a notice for id 7 carries
// wParam 7.
TEST_F(TrayTest, IconsOfTheSameWindowAreToldApartById) {
    NOTIFYICONDATA a = Data(kAll, HICON(), L"a");
    NOTIFYICONDATA b = Data(kAll, HICON(), L"b");
    b.uID = 7;
    HWND other = Make();
    NOTIFYICONDATA c = Data(kAll, HICON(), L"c");
    c.hWnd = other;  // same id, other window
    ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, &a));
    ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, &b));
    ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, &c));
    ASSERT_TRUE(Shell_NotifyIcon(NIM_DELETE, &a));
    std::vector<TrayIconState> all = headless::GetTrayIcons();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].tip, L"b");
    EXPECT_EQ(all[1].tip, L"c");
    ASSERT_TRUE(headless::TrayMouse(hwnd, 7, WM_LBUTTONUP));
    std::vector<MSG> got = Taken();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].wParam, 7u);
}

TEST_F(TrayTest, IconsEndWithTheirWindow) {
    HWND w = Make();
    NOTIFYICONDATA d = Data(kAll, HICON(), L"t");
    d.hWnd = w;
    ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, &d));
    // Destroying the window removes its icons with no NIM_DELETE, and later mouse activity on that
    // window finds nothing.
    ASSERT_TRUE(DestroyWindow(w));
    EXPECT_TRUE(headless::GetTrayIcons().empty());
    EXPECT_FALSE(headless::TrayMouse(w, kId, WM_LBUTTONUP));
}

TEST_F(TrayTest, NoticesReachTheQueueOfTheWindowsThread) {
    NOTIFYICONDATA d = Data(kAll, HICON(), L"t");
    ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, &d));
    bool posted = false;
    // TrayMouse runs on another thread, but the notice lands in the queue of the thread that
    // created hwnd, which is this one. join() happens before `posted` is read.
    std::thread([&] { posted = headless::TrayMouse(hwnd, kId, WM_LBUTTONUP); }).join();
    EXPECT_TRUE(posted);
    std::vector<MSG> got = Taken();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].lParam, WM_LBUTTONUP);
}

TEST_F(TrayTest, BalloonsAreShownOnlyWithText) {
    NOTIFYICONDATA d = Data(kAll, HICON(), L"t");
    ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, &d));
    NOTIFYICONDATA b = Data(NIF_INFO, HICON(), nullptr);
    wcscpy(b.szInfoTitle, L"Connected");
    // szInfo is filled with 256 characters and no terminating zero, yet the balloon keeps only the
    // first 255.
    std::fill_n(b.szInfo, 256, L'x');  // unterminated: cut to 255
    b.dwInfoFlags = NIIF_INFO;
    b.uTimeout = 3;
    ASSERT_TRUE(Shell_NotifyIcon(NIM_MODIFY, &b));
    TrayIconState s = Get();
    EXPECT_EQ(s.balloons, 1u);
    EXPECT_EQ(s.balloonTitle, L"Connected");
    EXPECT_EQ(s.balloonText, std::wstring(255, L'x'));
    EXPECT_EQ(s.balloonFlags, NIIF_INFO);
    EXPECT_EQ(s.balloonTimeout, 3u);

    NOTIFYICONDATA none = Data(NIF_INFO, HICON(), nullptr);
    // This NIF_INFO record fills no balloon text, so the count stays at 1 and the tip is
    // untouched.
    ASSERT_TRUE(Shell_NotifyIcon(NIM_MODIFY, &none));
    EXPECT_EQ(Get().balloons, 1u);
    EXPECT_EQ(Get().tip, L"t");
}

TEST_F(TrayTest, RestartedTrayTakesIconsBackOnlyWhenAddedAgain) {
    NOTIFYICONDATA d = Data(kAll, Icon(16, 16, 0xFF000000), L"t");
    ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, &d));
    // The restarted tray forgets every icon, so modify fails, but re-adding the same record works.
    // Its HICON is still alive, so the width is back to 16.
    headless::RestartTray();
    EXPECT_TRUE(headless::GetTrayIcons().empty());
    EXPECT_FALSE(Shell_NotifyIcon(NIM_MODIFY, &d));
    EXPECT_TRUE(Shell_NotifyIcon(NIM_ADD, &d));
    EXPECT_EQ(Get().width, 16);
}

}  // namespace
