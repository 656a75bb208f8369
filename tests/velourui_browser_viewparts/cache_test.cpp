// The Chromium view without a host: frames copied from the shared buffer into
// its cache, the caret found from repeated paints, and the host's notices
// checked before they are used.

#include "fixture.h"
#include "peer.h"

#include "plat/ipc.h"
#include "plat/shell.h"
#include "plat/shell_scripted.h"
#include "plat/user_headless.h"
#include "velourui/CopyDataPacket.h"
#include "velourui/MapFileManager.h"
#include "velourui/VelourCefView.h"
#include "velourui/VelourUI.h"
#include "velourui/VelourUIHelper.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int32_t kW = 40, kH = 30;

class ViewCacheTest : public dialog_test::DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        dialog_ = MakeModeless(100, 100, 200, 150);
        ASSERT_NE(dialog_, nullptr);
        // Built in code and never given a layout node: no host is started.
        view_ = new UI::CVelourCefView(dialog_);
        view_->SetRect(UI::CRect(10, 20, 10 + kW, 20 + kH));
        frame_.assign(static_cast<size_t>(kW) * kH * 4, 0);
        for (size_t i = 0; i < frame_.size(); i += 4) {
            frame_[i] = 200;
            frame_[i + 3] = 255;
        }
    }
    void TearDown() override {
        CMapFileManager::GetInstance()->ReleaseBuffer(view_->GetBrowserId());
        DialogTest::TearDown();
    }
    // The host's part: write the rectangles, then the view's paint.
    void Paint(const std::list<UI::CRect>& rects) {
        CMapFileManager::GetInstance()->SetBuffer(view_->GetBrowserId(), frame_.data(), rects, kW, kH);
        view_->UpdateBrowerCache(rects, kW, kH);
    }
    void Stripe(int32_t x, int32_t top, int32_t bottom, uint8_t blue) {
        for (int32_t y = top; y < bottom; ++y) frame_[(static_cast<size_t>(y) * kW + x) * 4] = blue;
    }
    uint8_t CacheBlue(int32_t x, int32_t y) const {
        return view_->GetCacheBits()[(static_cast<size_t>(y) * kW + x) * 4];
    }
    LRESULT Notice(uint32_t code, const std::function<void(UI::CCopyDataPacketOut&)>& fields) {
        UI::CCopyDataPacketOut out;
        out.WriteInt(view_->GetBrowserId());
        fields(out);
        COPYDATASTRUCT block;
        block.dwData = code;
        block.cbData = out.GetSize();
        block.lpData = const_cast<void*>(out.GetData());
        BOOL handled = TRUE;
        return dialog_->OnCopyData(0, reinterpret_cast<LPARAM>(&block), handled);
    }

    dialog_test::CProbeDialog* dialog_ = nullptr;
    UI::CVelourCefView* view_ = nullptr;
    std::vector<uint8_t> frame_;
};

TEST_F(ViewCacheTest, FramesFillTheCacheAndANewAddressDropsIt) {
    EXPECT_EQ(view_->GetCacheBits(), nullptr);
    Paint({UI::CRect(0, 0, kW, kH)});
    ASSERT_NE(view_->GetCacheBits(), nullptr);
    EXPECT_EQ(view_->GetCacheWidth(), kW);
    EXPECT_EQ(CacheBlue(kW - 1, kH - 1), 200);
    // And the window shows it where the view is (frame blue 200 over white).
    Pump();
    POINT origin{0, 0};
    ::ClientToScreen(dialog_->GetHWND(), &origin);
    RECT window{};
    ::GetWindowRect(dialog_->GetHWND(), &window);
    const int32_t dx = origin.x - window.left, dy = origin.y - window.top;
    EXPECT_EQ(Pixel(dialog_->GetHWND(), dx + 10 + 5, dy + 20 + 5), RGB(0, 0, 200));
    EXPECT_EQ(Pixel(dialog_->GetHWND(), dx + 10 + kW - 1, dy + 20 + kH - 1), RGB(0, 0, 200));
    // Only the painted rectangle changes in the cache.
    Stripe(5, 0, kH, 7);
    Stripe(30, 0, kH, 9);
    Paint({UI::CRect(5, 0, 6, kH)});
    EXPECT_EQ(CacheBlue(5, 3), 7);
    EXPECT_EQ(CacheBlue(30, 3), 200);
    view_->LoadURL(L"about:blank");  // no host: nothing sent, the cache goes
    EXPECT_EQ(view_->GetCacheBits(), nullptr);
    EXPECT_EQ(view_->GetURL(), L"about:blank");
}

// A new frame puts only its changed rectangles on the window, clipped to the
// view; a layered window is always shown whole. Marks drawn into the
// dialog's memory behind the view's back show where the window was redrawn.
TEST_F(ViewCacheTest, ANewFrameRepaintsOnlyItsChangedRectangle) {
    const HWND hwnd = dialog_->GetHWND();
    POINT origin{0, 0};
    ::ClientToScreen(hwnd, &origin);
    RECT window{};
    ::GetWindowRect(hwnd, &window);
    const int32_t dx = origin.x - window.left, dy = origin.y - window.top;
    auto shown = [&](int32_t x, int32_t y) { return Pixel(hwnd, dx + x, dy + y); };
    auto mark = [&](int32_t x, int32_t y) {
        plat::PixelBuffer pb;
        ASSERT_TRUE(plat::GetDCPixels(dialog_->GetMemDC(), &pb));
        reinterpret_cast<uint32_t*>(pb.bits + static_cast<size_t>(y) * pb.stride)[x] = 0xFF00FF00u;
        plat::MarkDirty(dialog_->GetMemDC());
    };
    const COLORREF green = RGB(0, 255, 0);
    for (const bool layered : {false, true}) {
        SCOPED_TRACE(layered ? "layered" : "plain");
        const LONG style = ::GetWindowLong(hwnd, GWL_EXSTYLE);
        ::SetWindowLong(hwnd, GWL_EXSTYLE, layered ? (style | WS_EX_LAYERED) : (style & ~WS_EX_LAYERED));
        // Narrower than the frame: the frame's right part is outside the view.
        view_->SetRect(UI::CRect(10, 20, 10 + 30, 20 + kH));
        Paint({UI::CRect(0, 0, kW, kH)});
        Pump();
        ASSERT_EQ(shown(10 + 20, 20 + 3), RGB(0, 0, 200));
        mark(10 + 15, 20 + 3);      // in the view, left of the change
        mark(10 + 25, 20 + 3);      // in the change: the cache is drawn over it
        mark(10 + 30 + 2, 20 + 3);  // right of the view, under the frame's part
        mark(2, 2);                 // elsewhere in the dialog
        Stripe(20, 0, kH, 7);
        for (int32_t x = 28; x < kW; ++x) Stripe(x, 0, kH, 9);
        Paint({UI::CRect(20, 0, kW, kH)});
        EXPECT_EQ(shown(10 + 20, 20 + 3), RGB(0, 0, 7));
        EXPECT_EQ(shown(10 + 29, 20 + 3), RGB(0, 0, 9));
        EXPECT_EQ(shown(10 + 25, 20 + 3), RGB(0, 0, 200));
        if (layered) {
            EXPECT_EQ(shown(10 + 15, 20 + 3), green);
            EXPECT_EQ(shown(10 + 30 + 2, 20 + 3), green);
            EXPECT_EQ(shown(2, 2), green);
        } else {
            EXPECT_EQ(shown(10 + 15, 20 + 3), RGB(0, 0, 200));
            EXPECT_NE(shown(10 + 30 + 2, 20 + 3), green);
            EXPECT_NE(shown(2, 2), green);
        }
        Stripe(20, 0, kH, 200);
        for (int32_t x = 28; x < kW; ++x) Stripe(x, 0, kH, 200);
    }
}

// A caret: the same small rectangle painted again with a stripe no wider
// than four columns. The system caret goes one pixel left of the stripe, at
// its lowest row, in the dialog's coordinates; wider changes are no caret.
TEST_F(ViewCacheTest, ARepeatedThinStripeIsTakenAsTheCaret) {
    Paint({UI::CRect(0, 0, kW, kH)});
    const UI::CRect caret(12, 4, 14, 20);
    Stripe(12, 5, 19, 0);
    Paint({caret});  // a new rectangle: copied, remembered
    POINT at{-1, -1};
    ::SetCaretPos(-1, -1);
    Stripe(12, 5, 19, 200);
    Paint({caret});  // the same again: the stripe blinked off
    ASSERT_TRUE(::GetCaretPos(&at));
    EXPECT_EQ(at.x, 10 + 12 - 1);
    EXPECT_EQ(at.y, 20 + 18);
    EXPECT_EQ(CacheBlue(12, 10), 200);  // the new frame is shown all the same

    // A change wider than four columns in a repeated rectangle is no caret.
    const UI::CRect wide(0, 25, 20, 28);
    ::SetCaretPos(-1, -1);
    for (int32_t x = 0; x < 20; ++x) Stripe(x, 25, 28, 1);
    Paint({wide});
    for (int32_t x = 0; x < 20; ++x) Stripe(x, 25, 28, 2);
    Paint({wide});
    ASSERT_TRUE(::GetCaretPos(&at));
    EXPECT_EQ(at.x, -1);
    EXPECT_EQ(CacheBlue(3, 26), 2);
}

// Sizes and rectangles in a paint notice come from another process.
TEST_F(ViewCacheTest, PaintNoticesWithBadSizesOrCountsAreIgnored) {
    Paint({UI::CRect(0, 0, kW, kH)});
    const struct {
        int32_t w, h, n;
    } bad[] = {{0, kH, 1}, {kW, -1, 1}, {65536, 65536, 1}, {INT32_MAX, 1, 1}, {kW, kH, -1}, {kW, kH, 1 << 30}};
    for (const auto& b : bad) {
        Notice(UI::CEFNOTIFY_PAINT, [&](UI::CCopyDataPacketOut& o) {
            o.WriteInt(b.w);
            o.WriteInt(b.h);
            o.WriteInt(b.n);
            o.WriteInt(0);
            o.WriteInt(0);
            o.WriteInt(1);
            o.WriteInt(1);
        });
        EXPECT_EQ(view_->GetCacheWidth(), kW) << b.w << "x" << b.h << " n=" << b.n;
        EXPECT_EQ(view_->GetCacheHeight(), kH);
    }
    // A good one of a new size takes effect.
    std::vector<uint8_t> small(10 * 10 * 4, 0x33);
    CMapFileManager::GetInstance()->SetBuffer(view_->GetBrowserId(), small.data(), {UI::CRect(0, 0, 10, 10)}, 10, 10);
    Notice(UI::CEFNOTIFY_PAINT, [&](UI::CCopyDataPacketOut& o) {
        for (int32_t v : {10, 10, 1, 0, 0, 10, 10}) o.WriteInt(v);
    });
    EXPECT_EQ(view_->GetCacheWidth(), 10);
    EXPECT_EQ(view_->GetCacheBits()[0], 0x33);
}

// A picker notice comes from another process too: every field is checked
// before anything shows. The colour dialog, modal, waits until the notice
// is answered, so the host is never held by it.
TEST_F(ViewCacheTest, PickerNoticesAreCheckedAndTheColourDialogWaitsForTheNoticeToEnd) {
    plat::ScriptedDialogProvider dialogs;
    plat::SetDialogProvider(&dialogs);
    struct Restore {
        ~Restore() { plat::SetDialogProvider(nullptr); }
    } restore;
    auto picker = [&](int32_t serial, int32_t kind, const UI::CRect& r, const std::wstring& value, bool cut = false) {
        return Notice(UI::CEFNOTIFY_INPUT_PICKER, [&](UI::CCopyDataPacketOut& o) {
            for (int32_t v : {serial, kind, static_cast<int32_t>(r.left), static_cast<int32_t>(r.top),
                              static_cast<int32_t>(r.right), static_cast<int32_t>(r.bottom)})
                o.WriteInt(v);
            o.WriteString(value);
            if (cut) return;
            o.WriteString(L"2024-01-02");
            o.WriteString(L"");
        });
    };
    const UI::CRect field(2, 3, 30, 12);
    const struct {
        int32_t serial, kind;
        UI::CRect rect;
        std::wstring value;
        bool cut;
    } bad[] = {
        {0, 0, field, L"2024-01-05", false},                    // no serial
        {5, 2, field, L"2024-01-05", false},                    // no such kind
        {5, -1, field, L"#000000", false},                      //
        {5, 0, UI::CRect(30, 3, 2, 12), L"2024-01-05", false},  // right before left
        {5, 0, field, std::wstring(17, L'1'), false},           // longer than any value
        {5, 0, field, L"2024-01-05", true},                     // cut short
    };
    for (const auto& b : bad) {
        EXPECT_EQ(picker(b.serial, b.kind, b.rect, b.value, b.cut), 0) << b.serial << "/" << b.kind;
        EXPECT_FALSE(view_->GetDatePicker());
    }
    Pump();
    EXPECT_TRUE(dialogs.colorRequests.empty());

    // A good date opens the calendar; its page gone, the calendar goes.
    EXPECT_EQ(picker(7, 0, field, L"2024-01-05"), 1);
    EXPECT_TRUE(view_->GetDatePicker());
    Notice(UI::CEFNOTIFY_POPUP_CLOSED, [](UI::CCopyDataPacketOut& o) { o.WriteInt(7); });
    EXPECT_FALSE(view_->GetDatePicker());

    // The colour dialog opens after the notice, on the field's colour.
    EXPECT_EQ(picker(8, 1, field, L"#102030"), 1);
    EXPECT_TRUE(dialogs.colorRequests.empty());
    for (int i = 0; i < 20 && dialogs.colorRequests.empty(); ++i) {
        plat::headless::AdvanceClock(20);
        Pump();
    }
    ASSERT_EQ(dialogs.colorRequests.size(), 1u);
    EXPECT_EQ(dialogs.colorRequests[0].initial, std::optional<COLORREF>(RGB(0x10, 0x20, 0x30)));
    // A titled window: a window manager shows and lists it by its title.
    EXPECT_FALSE(dialogs.colorRequests[0].title.empty());
    EXPECT_EQ(dialogs.colorRequests[0].owner, dialog_->GetHWND());
    // One whose page went before its turn never opens.
    EXPECT_EQ(picker(9, 1, field, L"#102030"), 1);
    Notice(UI::CEFNOTIFY_POPUP_CLOSED, [](UI::CCopyDataPacketOut& o) { o.WriteInt(9); });
    for (int i = 0; i < 20; ++i) {
        plat::headless::AdvanceClock(20);
        Pump();
    }
    EXPECT_EQ(dialogs.colorRequests.size(), 1u);
}

// The calendar of a page's date field opens under the field, its right
// edge with the field's, inside the page's window where it fits (never
// past its left edge), and above the field when there is no room below:
// it never covers the field.
TEST_F(ViewCacheTest, TheDateCalendarStaysInsideItsWindowAndOffItsField) {
    const UI::CPatch shadow = UI::VelourUI::GetDialogShadowPatch();
    const struct {
        int32_t windowY;  // the dialog's top on the screen (work area: 0-1040)
        bool above;
    } cases[] = {{100, false}, {1040 - 160, true}};
    int32_t serial = 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.windowY);
        RECT window{};
        ::GetWindowRect(dialog_->GetHWND(), &window);
        ::SetWindowPos(dialog_->GetHWND(), HWND(), window.left, c.windowY, window.right - window.left,
                       window.bottom - window.top, SWP_NOZORDER | SWP_NOACTIVATE);
        Pump();
        ::GetWindowRect(dialog_->GetHWND(), &window);
        // A narrow field near the view's left edge.
        const UI::CRect field(2, 3, 30, 12);
        ASSERT_EQ(Notice(UI::CEFNOTIFY_INPUT_PICKER,
                         [&](UI::CCopyDataPacketOut& o) {
                             for (int32_t v : {serial, 0, 2, 3, 30, 12}) o.WriteInt(v);
                             o.WriteString(L"2024-01-05");
                             o.WriteString(L"");
                             o.WriteString(L"");
                         }),
                  1);
        ASSERT_TRUE(view_->GetDatePicker());
        RECT placed{};
        ASSERT_TRUE(::GetWindowRect(view_->GetDatePicker(), &placed));
        UI::CRect onScreen = field;
        onScreen.OffsetRect(view_->GetRect().left, view_->GetRect().top);
        dialog_->ClientToScreen(onScreen);
        const RECT shown{placed.left + shadow.left, placed.top, placed.right - shadow.right, placed.bottom - shadow.bottom};
        EXPECT_GE(shown.left, window.left) << "past the window's left edge";
        if (c.above)
            EXPECT_EQ(shown.bottom, onScreen.top) << "not above the field";
        else
            EXPECT_EQ(shown.top, onScreen.bottom) << "not under the field";
        Notice(UI::CEFNOTIFY_POPUP_CLOSED, [&](UI::CCopyDataPacketOut& o) { o.WriteInt(serial); });
        EXPECT_FALSE(view_->GetDatePicker());
        ++serial;
    }
}

// A window of this process standing in for the host: it records the codes
// of the commands it is sent.
std::vector<uint32_t> g_commands;
LRESULT FakeHostProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != WM_COPYDATA) return ::DefWindowProc(h, msg, wParam, lParam);
    const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (cds != nullptr) g_commands.push_back(static_cast<uint32_t>(cds->dwData));
    return 1;
}

// A view that never drew has no cache to release.
TEST_F(ViewCacheTest, AViewDestroyedBeforeItEverDrewGoesQuietly) {
    auto* fresh = new UI::CVelourCefView(dialog_);
    EXPECT_EQ(fresh->GetCacheBits(), nullptr);
    fresh->ReleaseBrowerCache();
    delete fresh;
    EXPECT_EQ(view_->GetCacheBits(), nullptr);
}

// The helper's host window is the one place that says where commands go;
// it is forgotten with the last Chromium view.
TEST_F(ViewCacheTest, CommandsGoToTheHelpersHostWindowUntilTheLastViewGoes) {
    WNDCLASSEX c;
    c.lpfnWndProc = &FakeHostProc;
    c.lpszClassName = L"ViewCacheFakeHost";
    ::RegisterClassEx(&c);
    const HWND host = ::CreateWindowEx(0, L"ViewCacheFakeHost", L"", WS_POPUP, 0, 0, 1, 1, HWND());
    ASSERT_TRUE(host);
    g_commands.clear();
    UI::CVelourUIHelper::SetBrowserHostWindow(host);
    view_->Reload();
    EXPECT_EQ(g_commands, std::vector<uint32_t>{UI::CEFCMD_RELOAD});

    auto* second = new UI::CVelourCefView(dialog_);
    delete second;  // not the last view: the host stays
    EXPECT_EQ(UI::CVelourUIHelper::GetBrowserHostWindow(), host);
    EXPECT_EQ(g_commands.back(), UI::CEFCMD_CLOSE);

    // Views of other dialogs may be live when this test runs alone or not:
    // the last one of the process forgets the host.
    const std::set<UI::CVelourCefView*> views = UI::CVelourCefView::s_setWebView;
    for (UI::CVelourCefView* v : views)
        if (v != view_) ADD_FAILURE() << "another Chromium view is live";
    delete view_;
    view_ = nullptr;
    EXPECT_FALSE(UI::CVelourUIHelper::GetBrowserHostWindow());
    EXPECT_EQ(g_commands.back(), UI::CEFCMD_CLOSE);
    // With no host known, nothing is sent.
    const size_t sent = g_commands.size();
    view_ = new UI::CVelourCefView(dialog_);
    view_->Reload();
    EXPECT_EQ(g_commands.size(), sent);
    ::DestroyWindow(host);
}

// The host is another process: the window thread hands it commands and
// never waits for it. A stopped host (its window taken over by a peer
// process that was stopped) must not hold any call of the view; the history
// and loading come from the host's reports. A watchdog wakes the peer should
// a call wait for it, so that the test ends and fails instead of hanging.
TEST_F(ViewCacheTest, AStoppedHostHoldsNoCallOfTheView) {
    PeerProcess peer("window", "");
    const std::string ready = peer.ReadLine();
    ASSERT_EQ(ready.rfind("ready ", 0), 0u) << ready;
    const HWND host(static_cast<uint32_t>(std::stoul(ready.substr(6))));
    ASSERT_TRUE(plat::ipc::IsForeignHandle(host));
    ASSERT_EQ(kill(peer.pid(), SIGSTOP), 0);
    UI::CVelourUIHelper::SetBrowserHostWindow(host);

    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    bool woken = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mu);
        if (!cv.wait_for(lock, std::chrono::seconds(60), [&] { return done; })) {
            woken = true;
            kill(peer.pid(), SIGCONT);
        }
    });
    view_->LoadURL(L"http://127.0.0.1:1/");
    view_->RunJavaScript(L"1");
    view_->SetRect(UI::CRect(10, 20, 60, 60));
    view_->SendMouseClick(UI::CPoint(3, 4), 0, 0, FALSE);
    view_->SendMouseClick(UI::CPoint(3, 4), 0, 0, TRUE);
    view_->SendKeyEvent(0, 'A', 0, 0, FALSE);
    view_->SendFocus(TRUE);
    view_->GoBack();
    view_->Reload();
    EXPECT_FALSE(view_->CanGoBack());
    EXPECT_FALSE(view_->CanGoForward());
    EXPECT_FALSE(view_->IsLoading());
    UI::SendCreateBrowser(view_);
    delete new UI::CVelourCefView(dialog_);  // its close
    {
        std::lock_guard lock(mu);
        done = true;
    }
    cv.notify_one();
    watchdog.join();
    EXPECT_FALSE(woken) << "a call of the view waited for the stopped host";
    // Still the host: it was not taken for gone.
    EXPECT_EQ(UI::CVelourUIHelper::GetBrowserHostWindow(), host);
    UI::CVelourUIHelper::SetBrowserHostWindow(HWND());
    kill(peer.pid(), SIGCONT);
}

// The view answers its questions from what the host last reported; a short
// report changes nothing.
TEST_F(ViewCacheTest, HistoryAndLoadingAreTheHostsLastReport) {
    auto report = [&](std::vector<int32_t> fields) {
        Notice(UI::CEFNOTIFY_NAV_STATE, [&](UI::CCopyDataPacketOut& o) {
            for (int32_t v : fields) o.WriteInt(v);
        });
        return std::vector<BOOL>{view_->CanGoBack(), view_->CanGoForward(), view_->IsLoading()};
    };
    EXPECT_EQ(report({1, 0, 1}), (std::vector<BOOL>{TRUE, FALSE, TRUE}));
    EXPECT_EQ(report({0, 1, 0}), (std::vector<BOOL>{FALSE, TRUE, FALSE}));
    EXPECT_EQ(report({1, 1}), (std::vector<BOOL>{FALSE, TRUE, FALSE}));
    // Only 1 is true, as for every bool of the protocol.
    EXPECT_EQ(report({2, 1, 7}), (std::vector<BOOL>{FALSE, TRUE, FALSE}));
}

// Commands no longer wait for the host, so frames of the page before may
// still come after a new address: none shows until the new page starts.
TEST_F(ViewCacheTest, FramesAfterANewAddressWaitForItsLoadStart) {
    auto paint = [&] {
        CMapFileManager::GetInstance()->SetBuffer(view_->GetBrowserId(), frame_.data(), {UI::CRect(0, 0, kW, kH)}, kW,
                                                  kH);
        Notice(UI::CEFNOTIFY_PAINT, [&](UI::CCopyDataPacketOut& o) {
            for (int32_t v : {kW, kH, 1, 0, 0, kW, kH}) o.WriteInt(v);
        });
    };
    paint();
    ASSERT_NE(view_->GetCacheBits(), nullptr);
    view_->LoadURL(L"about:blank");
    paint();
    EXPECT_EQ(view_->GetCacheBits(), nullptr);
    Notice(UI::CEFNOTIFY_LOAD_START, [](UI::CCopyDataPacketOut&) {});
    paint();
    ASSERT_NE(view_->GetCacheBits(), nullptr);
    EXPECT_EQ(CacheBlue(kW - 1, kH - 1), 200);
}

}  // namespace
