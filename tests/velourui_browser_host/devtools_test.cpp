// The developer tools of the browser host: the context-menu entries a right
// click with Ctrl and Shift brings, and the dialogs that show Chromium's own
// tools for a browser, against a real headless Chromium.

#include "CefHost.h"
#include "DevToolsDialog.h"
#include "HostNotify.h"
#include "MainDialog.h"

#include "plat/ipc.h"
#include "plat/messages.h"
#include "plat/user.h"
#include "plat/user_headless.h"
#include "plat/web.h"
#include "velourui/CopyDataPacket.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourManager.h"
#include "velourui/VelourMenu.h"
#include "velourui/StringManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Chromium on a machine busy with parallel builds may take minutes to start
// or to answer: waits are bounded only to catch a real failure.
constexpr int kWaitSeconds = 150;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The notices the UI's window received: code and, for a title or a query,
// its text.
std::vector<std::pair<uint32_t, std::wstring>> g_seen;

LRESULT NoticeProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != WM_COPYDATA) return DefWindowProc(h, msg, wParam, lParam);
    const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (cds == nullptr) return 0;
    UI::CCopyDataPacketIn in(cds->lpData, cds->cbData);
    in.ReadInt();
    const uint32_t code = static_cast<uint32_t>(cds->dwData);
    std::wstring text;
    if (code == UI::CEFNOTIFY_TITLE || code == UI::CEFNOTIFY_JS_QUERY) text = in.ReadWString();
    g_seen.emplace_back(code, text);
    return 0;
}

class DevToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/velour-devtools-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        setenv("HOME", dir_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (dir_ + "/cache").c_str(), 1);
        WNDCLASSEX c;
        c.lpfnWndProc = &NoticeProc;
        c.lpszClassName = L"DevToolsTestOwner";
        RegisterClassEx(&c);
        // The UI's owner window of the view, somewhere on the screen.
        owner_ = CreateWindowEx(0, L"DevToolsTestOwner", L"", WS_POPUP, 200, 100, 800, 600, HWND());
        g_hParentWnd = owner_;
        g_seen.clear();
        plat::web::Engine::Options options;
        options.dataDir = dir_;
        options.startTimeoutMs = kWaitSeconds * 1000;
        options.callTimeoutMs = kWaitSeconds * 1000;
        std::string error;
        engine_ = plat::web::Engine::Start(options, &error);
        ASSERT_NE(engine_, nullptr) << error;
    }
    void TearDown() override {
        for (HWND dialog : dialogs_)
            if (IsWindow(dialog)) DestroyWindow(dialog);
        Pump();
        engine_.reset();
        g_hParentWnd = HWND();
        DestroyWindow(owner_);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Runs the window messages as the host's loop does, and Chromium's.
    void Pump() {
        MSG msg;
        bool idle = false;
        while (PeekMessage(&msg, HWND(), 0, 0, PM_REMOVE)) {
            idle = idle || UI::IsIdleTriggerMessage(msg);
            if (UI::PreTranslateAllWindows(&msg)) continue;
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
        if (idle) UI::IdleAllWindows();
        if (engine_) engine_->Pump(20);
    }
    bool WaitFor(const std::function<bool()>& done, int seconds = kWaitSeconds) {
        const auto deadline = Clock::now() + std::chrono::seconds(seconds);
        while (!done()) {
            if (Clock::now() > deadline) return false;
            Pump();
        }
        return true;
    }

    // The tools' windows, and the dialogs holding them (kept for the clean-up).
    std::vector<CDevToolsWindow*> Tools() {
        for (CDevToolsWindow* w : CDevToolsWindow::All()) dialogs_.insert(GetParent(w->GetHWND()));
        return CDevToolsWindow::All();
    }
    static RECT ChildRect(HWND child) {
        RECT rc{};
        GetWindowRect(child, &rc);
        POINT tl{rc.left, rc.top};
        POINT br{rc.right, rc.bottom};
        ScreenToClient(GetParent(child), &tl);
        ScreenToClient(GetParent(child), &br);
        return RECT{tl.x, tl.y, br.x, br.y};
    }
    static UI::CVelourDialog* DialogOf(CDevToolsWindow* w) {
        return dynamic_cast<UI::CVelourDialog*>(UI::CVelourWindow::FromHandle(GetParent(w->GetHWND())));
    }

    std::string dir_;
    HWND owner_;
    std::set<HWND> dialogs_;
    std::unique_ptr<plat::web::Engine> engine_;
};

std::wstring Page() { return L"data:text/html,<title>inspected</title><p>page</p>"; }

TEST_F(DevToolsTest, TheEntriesComeWithARightClickWithCtrlAndShiftOnly) {
    CCefHost host(owner_, 7, UI::CRect(10, 20, 330, 220), Page());
    std::vector<POINT> asked;
    host.SetContextMenuHandler([&](const POINT& screen) { asked.push_back(screen); });
    ASSERT_TRUE(host.CreateBrowser(*engine_));

    const int32_t ctrl = plat::web::kControlDown, shift = plat::web::kShiftDown;
    const struct {
        int32_t modifiers;
        int32_t button;
        bool up;
        bool menu;
    } cases[] = {
        {ctrl | shift, 2, true, true},
        {ctrl | shift | plat::web::kRightButton, 2, true, true},
        {ctrl | shift, 2, false, false},  // the menu comes as the button comes up
        {0, 2, true, false},
        {ctrl, 2, true, false},
        {shift, 2, true, false},
        {ctrl | shift, 0, true, false},
        {ctrl | shift, 1, true, false},
    };
    for (const auto& c : cases) {
        asked.clear();
        host.SendMouseClickEvent(POINT{30, 40}, c.modifiers, c.button, c.up);
        EXPECT_EQ(asked.size(), c.menu ? 1u : 0u) << c.modifiers << " " << c.button << " " << c.up;
        // At the click: the view's point in the owner window, on the screen.
        if (!asked.empty()) {
            EXPECT_EQ(asked[0].x, 200 + 10 + 30);
            EXPECT_EQ(asked[0].y, 100 + 20 + 40);
        }
    }
    EXPECT_TRUE(CCefHost::HasDevToolsEntries(ctrl | shift | plat::web::kAltDown));
    EXPECT_FALSE(host.OnContextMenuCommand(26502));
}

TEST_F(DevToolsTest, TheMenuOpensDialogsWithTheToolsAndCloseDevToolsEmptiesThem) {
    auto host = std::make_unique<CCefHost>(owner_, 8, UI::CRect(0, 0, 320, 200), Page());
    ASSERT_TRUE(host->CreateBrowser(*engine_));

    // The menu: two rows, "Show DevTools" and "Close DevTools"; choosing the
    // first runs its command for this client.
    auto seen = [](uint32_t code, const std::wstring& text) {
        for (const auto& n : g_seen)
            if (n.first == code && n.second == text) return true;
        return false;
    };
    ASSERT_TRUE(WaitFor([&] { return seen(UI::CEFNOTIFY_TITLE, L"inspected") && seen(UI::CEFNOTIFY_LOAD_END, L""); }));
    // From here on the page changes no more: what the UI hears of the tools'
    // own loads and title is nothing (they are not the page's).
    const size_t noticesBefore = g_seen.size();
    std::vector<UINT> chosen;
    ASSERT_TRUE(CDevToolsMenu::Popup(POINT{300, 200}, [&](UINT command) {
        chosen.push_back(command);
        host->OnContextMenuCommand(command);
    }));
    Pump();
    ASSERT_EQ(UI::CVelourMenu::GetOpenMenus().size(), 1u);
    UI::CVelourMenu* menu = UI::CVelourMenu::GetOpenMenus()[0];
    ASSERT_NE(menu->GetMenuList(), nullptr);
    std::vector<UI::CVelourMenuItem*> rows = menu->GetMenuList()->GetNavigableItems();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->GetId(), 26500);
    EXPECT_EQ(rows[1]->GetId(), 26501);
    menu->SelectItem(rows[0]);
    ASSERT_TRUE(WaitFor([&] { return !chosen.empty(); }));
    EXPECT_EQ(chosen, std::vector<UINT>{26500});

    // One dialog: its tools' window sits 5, 32, 5, 5 inside it, and shows
    // the tools at its size. The dialog is not layered, so the tools show.
    ASSERT_EQ(Tools().size(), 1u);
    CDevToolsWindow* tools = Tools()[0];
    UI::CVelourDialog* dialog = DialogOf(tools);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(IsWindowVisible(dialog->GetHWND()));
    EXPECT_EQ(GetWindowLong(dialog->GetHWND(), GWL_EXSTYLE) & WS_EX_LAYERED, 0);
    EXPECT_EQ(dialog->GetClientRect(), dialog->GetRect());
    const UI::CRect whole = dialog->GetRect();
    RECT at = ChildRect(tools->GetHWND());
    EXPECT_EQ(at.left, whole.left + 5);
    EXPECT_EQ(at.top, whole.top + 32);
    EXPECT_EQ(at.right, whole.right - 5);
    EXPECT_EQ(at.bottom, whole.bottom - 5);
    ASSERT_TRUE(tools->HasBrowser());
    ASSERT_TRUE(WaitFor([&] {
        return tools->GetFrameWidth() == at.right - at.left && tools->GetFrameHeight() == at.bottom - at.top;
    })) << tools->GetFrameWidth() << "x" << tools->GetFrameHeight();

    // What the window shows: the tools, drawn over white (not an empty,
    // black or transparent window). The tools' own panes are mostly white
    // with darker text and lines.
    auto shown = [&](int32_t* light, int32_t* dark) {
        int32_t w = 0, h = 0;
        std::vector<uint32_t> px;
        *light = *dark = 0;
        if (!plat::headless::GetWindowPixels(tools->GetHWND(), &w, &h, &px)) return false;
        for (uint32_t p : px) {
            if ((p >> 24) != 0xFF) return false;
            const uint32_t g = ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
            if (g > 600) ++*light;
            if (g < 300) ++*dark;
        }
        return w == at.right - at.left && h == at.bottom - at.top;
    };
    int32_t light = 0, dark = 0;
    ASSERT_TRUE(WaitFor([&] { return shown(&light, &dark) && light > 0 && dark > 0; }))
        << light << " light, " << dark << " dark";


    // Resized: 36 from the top from now on, 5 from the other edges, and the
    // tools follow the new size.
    dialog->SetWindowPos(HWND(), 50, 60, 900, 640, SWP_NOZORDER);
    Pump();
    const UI::CRect resized = dialog->GetRect();
    EXPECT_EQ(resized.Width(), 900);
    at = ChildRect(tools->GetHWND());
    EXPECT_EQ(at.left, resized.left + 5);
    EXPECT_EQ(at.top, resized.top + 36);
    EXPECT_EQ(at.right, resized.right - 5);
    EXPECT_EQ(at.bottom, resized.bottom - 5);
    ASSERT_TRUE(WaitFor([&] { return tools->GetFrameWidth() == 890 && tools->GetFrameHeight() == 599; }))
        << tools->GetFrameWidth() << "x" << tools->GetFrameHeight();

    // "Show DevTools" again: a second dialog of its own.
    EXPECT_TRUE(host->OnContextMenuCommand(26500));
    ASSERT_EQ(Tools().size(), 2u);
    EXPECT_NE(GetParent(Tools()[0]->GetHWND()), GetParent(Tools()[1]->GetHWND()));
    const std::set<HWND> open = dialogs_;
    ASSERT_EQ(open.size(), 2u);

    // "Close DevTools": the tools go, their dialogs stay open, empty.
    EXPECT_TRUE(host->OnContextMenuCommand(26501));
    Pump();
    EXPECT_TRUE(Tools().empty());
    for (HWND d : open) {
        EXPECT_TRUE(IsWindow(d));
        EXPECT_FALSE(GetWindow(d, GW_CHILD));
    }
    // The browser goes on, its page queries with it.
    EXPECT_FALSE(host->GetBrowser()->closed());
    for (size_t i = noticesBefore; i < g_seen.size(); ++i) {
        const uint32_t code = g_seen[i].first;
        EXPECT_TRUE(code == UI::CEFNOTIFY_CURSOR || code == UI::CEFNOTIFY_PAINT) << code;
    }
    host->RunJavaScript(L"cefQuery({request: 'still served'})");
    EXPECT_TRUE(WaitFor([&] { return seen(UI::CEFNOTIFY_JS_QUERY, L"still served"); }));

    // The browser closes: every dialog opened for it closes with it, the
    // emptied ones and one with tools.
    host->OnContextMenuCommand(26500);
    ASSERT_EQ(Tools().size(), 1u);
    const HWND last = GetParent(Tools()[0]->GetHWND());
    host->CloseBrowser();
    Pump();
    EXPECT_TRUE(Tools().empty());
    EXPECT_FALSE(IsWindow(last));
    for (HWND d : open) EXPECT_FALSE(IsWindow(d));
    host.reset();
    Pump();
    EXPECT_TRUE(engine_->alive());
}

// The tools' dialog speaks the UI's language, and the page it inspects goes
// on drawing while the tools have the focus and its view has not.
TEST_F(DevToolsTest, TheToolsSpeakTheUisLanguageAndThePageDrawsOnBesideThem) {
    // The string tables are read afresh, as in a new host.
    UI::CStringManager::ReleaseInstance();
    setenv("VELOUR_UI_LANGUAGE", "en", 1);
    CMainDialog commands(*engine_);
    ASSERT_TRUE(commands.Create());
    unsetenv("VELOUR_UI_LANGUAGE");
    auto host = std::make_unique<CCefHost>(owner_, 9, UI::CRect(0, 0, 320, 200), Page());
    ASSERT_TRUE(host->CreateBrowser(*engine_));
    auto paints = [] {
        size_t n = 0;
        for (const auto& seen : g_seen) n += seen.first == UI::CEFNOTIFY_PAINT;
        return n;
    };
    ASSERT_TRUE(WaitFor([&] { return paints() > 0; }));
    host->OnContextMenuCommand(26500);
    ASSERT_EQ(Tools().size(), 1u);
    CDevToolsWindow* tools = Tools()[0];
    EXPECT_EQ(GetWindowText(GetParent(tools->GetHWND())), L"Developer Tools");
    ASSERT_TRUE(WaitFor([&] { return tools->GetFrameWidth() > 0; }));

    SetFocus(tools->GetHWND());
    host->SendFocusEvent(false);
    Pump();
    const size_t before = paints();
    host->RunJavaScript(L"document.body.style.background = 'rgb(10, 200, 30)'");
    EXPECT_TRUE(WaitFor([&] { return paints() > before; }));
    host->CloseBrowser();
    Pump();
    UI::CStringManager::ReleaseInstance();
}

// Through the host's command window, as the UI sends it: the click comes in
// as a command, the menu opens once the command has been answered, and its
// entry reaches the browser named by the click.
TEST_F(DevToolsTest, TheCommandWindowOpensTheMenuAfterAnsweringTheClick) {
    CMainDialog commands(*engine_);
    ASSERT_TRUE(commands.Create());
    // The host's own windows draw on the plain light grey.
    EXPECT_EQ(UI::CVelourManager::GetInstance()->GetThemeColor().GetValue(), plat::Color(255, 247, 247, 247).GetValue());
    auto send = [&](uint32_t code, const std::function<void(UI::CCopyDataPacketOut&)>& fill) {
        UI::CCopyDataPacketOut out;
        fill(out);
        COPYDATASTRUCT cds;
        cds.dwData = code;
        cds.cbData = out.GetSize();
        cds.lpData = const_cast<void*>(out.GetData());
        return commands.OnCopyData(&cds);
    };
    EXPECT_EQ(send(UI::CEFCMD_CREATE, [&](UI::CCopyDataPacketOut& p) {
                  p.WriteInt(31);
                  p.WriteInt(static_cast<int32_t>(owner_.id));
                  p.WriteString(std::wstring(L"0,0,320,200"));
                  p.WriteString(Page());
              }),
              1);
    auto click = [&](int32_t modifiers, bool up) {
        return send(UI::CEFCMD_MOUSE_CLICK, [&](UI::CCopyDataPacketOut& p) {
            p.WriteInt(31);
            p.WriteString(std::wstring(L"20,30"));
            p.WriteInt(modifiers);
            p.WriteInt(2);
            p.WriteBool(up);
        });
    };
    const int32_t both = plat::web::kControlDown | plat::web::kShiftDown;
    EXPECT_EQ(click(plat::web::kControlDown, false), 1);
    EXPECT_EQ(click(plat::web::kControlDown, true), 1);
    Pump();
    EXPECT_TRUE(UI::CVelourMenu::GetOpenMenus().empty());
    EXPECT_EQ(click(both, false), 1);
    EXPECT_EQ(click(both, true), 1);
    // Not while the command runs: the UI waits for its answer.
    EXPECT_TRUE(UI::CVelourMenu::GetOpenMenus().empty());
    ASSERT_TRUE(WaitFor([] { return UI::CVelourMenu::GetOpenMenus().size() == 1; }));
    UI::CVelourMenu* menu = UI::CVelourMenu::GetOpenMenus()[0];
    UI::CRect placed;
    ASSERT_TRUE(menu->GetWindowRect(placed));
    EXPECT_TRUE(placed.PtInRect(UI::CPoint(200 + 20 + 1, 100 + 30 + 1))) << placed.left << "," << placed.top;
    std::vector<UI::CVelourMenuItem*> rows = menu->GetMenuList()->GetNavigableItems();
    ASSERT_EQ(rows.size(), 2u);
    menu->SelectItem(rows[0]);
    ASSERT_TRUE(WaitFor([&] { return Tools().size() == 1; }));
    EXPECT_TRUE(Tools()[0]->HasBrowser());

    // The browser closed while its menu is open: the entry does nothing.
    EXPECT_EQ(click(both, true), 1);
    ASSERT_TRUE(WaitFor([] { return UI::CVelourMenu::GetOpenMenus().size() == 1; }));
    menu = UI::CVelourMenu::GetOpenMenus()[0];
    rows = menu->GetMenuList()->GetNavigableItems();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(send(UI::CEFCMD_CLOSE, [](UI::CCopyDataPacketOut& p) { p.WriteInt(31); }), 1);
    menu->SelectItem(rows[0]);
    WaitFor([] { return UI::CVelourMenu::GetOpenMenus().empty(); }, 10);
    for (int i = 0; i < 10; ++i) Pump();
    // The tools opened before went with the browser; none came after.
    EXPECT_TRUE(Tools().empty());
}

}  // namespace
