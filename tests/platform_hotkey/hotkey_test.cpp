// Hot keys on the headless backend: who may register which combination, and
// the WM_HOTKEY a press posts.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "plat/hotkey.h"
#include "plat/hotkey_headless.h"

using namespace plat;

namespace {

// Tests the headless backend's hot key and global atom calls, using the headless hooks PressHotKey
// and SetHotKeyHeldElsewhere to stand in for a key press and another program. Each hot key test
// gets a fresh popup window from the fixture. TearDown resets the headless hot key table, destroys
// every window made and drains the queue, so no registration or WM_HOTKEY carries into the next
// test. Tests read what a press posted by calling Taken right after PressHotKey. The atom tests
// run without the fixture and rest on reference counting: each add of a name takes a hold and each
// delete drops one.
class HotKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The window class stays registered across tests in the process, so registration happens
        // only on the first SetUp.
        static bool registered = false;
        if (!registered) {
            WNDCLASSEX c;
            c.lpfnWndProc = &DefWindowProc;
            c.lpszClassName = L"HotKeyTestWindow";
            ASSERT_NE(RegisterClassEx(&c), 0);
            registered = true;
        }
        hwnd = Make();
    }
    void TearDown() override {
        // Clears every hot key registration before the windows go, so each test starts with an
        // empty table.
        headless::ResetHotKeys();
        for (HWND h : windows)
            if (IsWindow(h)) DestroyWindow(h);
        // Drains whatever the destroys and any unread presses posted, so they cannot appear in the
        // next test's Taken.
        Taken();
    }
    HWND Make() {
        HWND h = CreateWindowEx(0, L"HotKeyTestWindow", L"t", WS_POPUP, 0, 0, 50, 50, HWND());
        EXPECT_TRUE(h);
        windows.push_back(h);
        return h;
    }
    // Removes every message queued for the calling thread, in the order posted; the vector is
    // empty when nothing is queued.
    static std::vector<MSG> Taken() {
        std::vector<MSG> out;
        MSG m;
        while (PeekMessage(&m, HWND(), 0, 0, PM_REMOVE)) out.push_back(m);
        return out;
    }

    // The window SetUp made; windows also holds every other window Make or a test added, including
    // destroyed ones, which TearDown skips through IsWindow.
    HWND hwnd;
    std::vector<HWND> windows;
};

TEST_F(HotKeyTest, PressPostsIdModifiersAndKey) {
    ASSERT_TRUE(RegisterHotKey(hwnd, 0xC001, MOD_CONTROL | MOD_SHIFT, 'K'));
    ASSERT_TRUE(headless::PressHotKey(MOD_CONTROL | MOD_SHIFT, 'K'));
    std::vector<MSG> got = Taken();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].hwnd, hwnd);
    EXPECT_EQ(got[0].message, WM_HOTKEY);
    // The id comes back in wParam and lParam packs modifiers in the low word and key in the high:
    // MOD_CONTROL 2 and MOD_SHIFT 4 give 6, with 'K' 0x4B above it.
    EXPECT_EQ(got[0].wParam, 0xC001u);
    EXPECT_EQ(LOWORD(got[0].lParam), MOD_CONTROL | MOD_SHIFT);
    EXPECT_EQ(HIWORD(got[0].lParam), 'K');
    // Other modifiers with the same key are not the hot key.
    EXPECT_FALSE(headless::PressHotKey(MOD_CONTROL, 'K'));
    EXPECT_TRUE(Taken().empty());
}

TEST_F(HotKeyTest, NoRepeatIsNotPartOfTheReportedModifiers) {
    ASSERT_TRUE(RegisterHotKey(hwnd, 1, MOD_ALT | MOD_NOREPEAT, VK_F5));
    ASSERT_TRUE(headless::PressHotKey(MOD_ALT, VK_F5));
    std::vector<MSG> got = Taken();
    ASSERT_EQ(got.size(), 1u);
    // MOD_NOREPEAT was asked for at registration, yet the reported modifiers hold only MOD_ALT.
    EXPECT_EQ(got[0].lParam, MAKELPARAM(MOD_ALT, VK_F5));
    // The combination is taken with or without MOD_NOREPEAT.
    EXPECT_FALSE(RegisterHotKey(hwnd, 2, MOD_ALT, VK_F5));
}

TEST_F(HotKeyTest, CombinationIsHeldByOneRegistrationOnly) {
    HWND other = Make();
    ASSERT_TRUE(RegisterHotKey(hwnd, 1, MOD_CONTROL, 'A'));
    struct Case {
        const char* what;
        HWND window;
        int id;
        UINT mods;
        UINT vk;
    } cases[] = {
        {"same combination, other window", other, 1, MOD_CONTROL, 'A'},
        {"same combination, other id", hwnd, 2, MOD_CONTROL, 'A'},
        {"same combination, no window", HWND(), 3, MOD_CONTROL, 'A'},
        {"same id, other combination", hwnd, 1, MOD_ALT, 'B'},
    };
    for (const Case& c : cases) {
        // Cleared first so an error left by an earlier call is not mistaken for this call's.
        SetLastError(0);
        EXPECT_FALSE(RegisterHotKey(c.window, c.id, c.mods, c.vk)) << c.what;
        EXPECT_EQ(GetLastError(), ERROR_HOTKEY_ALREADY_REGISTERED) << c.what;
    }
    // The first registration still works.
    ASSERT_TRUE(headless::PressHotKey(MOD_CONTROL, 'A'));
    // at throws on an empty vector, failing the test instead of reading past the end.
    EXPECT_EQ(Taken().at(0).hwnd, hwnd);
    // Once given back, another window may take it.
    ASSERT_TRUE(UnregisterHotKey(hwnd, 1));
    ASSERT_TRUE(RegisterHotKey(other, 1, MOD_CONTROL, 'A'));
    ASSERT_TRUE(headless::PressHotKey(MOD_CONTROL, 'A'));
    EXPECT_EQ(Taken().at(0).hwnd, other);
}

TEST_F(HotKeyTest, CombinationHeldByAnotherProgramCannotBeRegistered) {
    // Marks the combination as taken outside this program; no WM_HOTKEY follows a press because
    // nothing here holds it.
    headless::SetHotKeyHeldElsewhere(MOD_ALT | MOD_SHIFT, 'P', true);
    SetLastError(0);
    EXPECT_FALSE(RegisterHotKey(hwnd, 1, MOD_ALT | MOD_SHIFT, 'P'));
    EXPECT_EQ(GetLastError(), ERROR_HOTKEY_ALREADY_REGISTERED);
    EXPECT_FALSE(headless::PressHotKey(MOD_ALT | MOD_SHIFT, 'P'));
    headless::SetHotKeyHeldElsewhere(MOD_ALT | MOD_SHIFT, 'P', false);
    EXPECT_TRUE(RegisterHotKey(hwnd, 1, MOD_ALT | MOD_SHIFT, 'P'));
}

TEST_F(HotKeyTest, BadArgumentsFail) {
    HWND dead = Make();
    ASSERT_TRUE(DestroyWindow(dead));
    struct Case {
        const char* what;
        HWND window;
        UINT mods;
        UINT vk;
        DWORD error;
    } cases[] = {
        {"destroyed window", dead, MOD_ALT, 'A', ERROR_INVALID_WINDOW_HANDLE},
        {"never a window", HWND(0x7FFFFFF0u), MOD_ALT, 'A', ERROR_INVALID_WINDOW_HANDLE},
        {"unknown modifier bit", hwnd, MOD_ALT | 0x10, 'A', ERROR_INVALID_PARAMETER},
        {"key 0", hwnd, MOD_ALT, 0, ERROR_INVALID_PARAMETER},
        {"key 255", hwnd, MOD_ALT, 255, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_FALSE(RegisterHotKey(c.window, 1, c.mods, c.vk)) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    SetLastError(0);
    // Every registration above failed, so id 1 was never registered on hwnd.
    EXPECT_FALSE(UnregisterHotKey(hwnd, 1));
    EXPECT_EQ(GetLastError(), ERROR_HOTKEY_NOT_REGISTERED);
    EXPECT_FALSE(UnregisterHotKey(dead, 1));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(HotKeyTest, UnregisterTakesTheHotKeyAway) {
    ASSERT_TRUE(RegisterHotKey(hwnd, 5, MOD_WIN, VK_SPACE));
    ASSERT_TRUE(UnregisterHotKey(hwnd, 5));
    EXPECT_FALSE(headless::PressHotKey(MOD_WIN, VK_SPACE));
    EXPECT_TRUE(Taken().empty());
    SetLastError(0);
    EXPECT_FALSE(UnregisterHotKey(hwnd, 5));
    EXPECT_EQ(GetLastError(), ERROR_HOTKEY_NOT_REGISTERED);
}

TEST_F(HotKeyTest, WindowOfAnotherThreadIsRefused) {
    HWND foreign;
    // The window belongs to the other thread even after it ends; it goes into windows so TearDown
    // destroys it.
    std::thread([&] { foreign = CreateWindowEx(0, L"HotKeyTestWindow", L"f", WS_POPUP, 0, 0, 5, 5, HWND()); }).join();
    ASSERT_TRUE(foreign);
    windows.push_back(foreign);
    SetLastError(0);
    EXPECT_FALSE(RegisterHotKey(foreign, 1, MOD_ALT, 'A'));
    EXPECT_EQ(GetLastError(), ERROR_WINDOW_OF_OTHER_THREAD);
}

TEST_F(HotKeyTest, WithoutWindowTheHotKeyGoesToTheRegisteringThread) {
    DWORD thread = 0;
    bool registered = false;
    std::vector<MSG> got;
    std::thread t([&] {
        thread = GetCurrentThreadId();
        // With no window, the hot key is tied to this thread, and a press posts WM_HOTKEY with a
        // null hwnd to its queue.
        registered = RegisterHotKey(HWND(), 9, MOD_CONTROL, VK_F12);
        if (!registered) return;
        // Another thread's press lands in this thread's queue.
        std::thread([] { headless::PressHotKey(MOD_CONTROL, VK_F12); }).join();
        got = Taken();
        UnregisterHotKey(HWND(), 9);
    });
    t.join();
    ASSERT_TRUE(registered);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_FALSE(got[0].hwnd);
    EXPECT_EQ(got[0].message, WM_HOTKEY);
    EXPECT_EQ(got[0].wParam, 9u);
    // Taken on the main thread sees only its own queue.
    EXPECT_TRUE(Taken().empty());  // not this thread's
}

TEST_F(HotKeyTest, HotKeysEndWithTheirWindow) {
    HWND w = Make();
    ASSERT_TRUE(RegisterHotKey(w, 1, MOD_SHIFT, VK_ESCAPE));
    ASSERT_TRUE(DestroyWindow(w));
    // Drains the messages from the destroy so only a WM_HOTKEY could remain.
    Taken();
    EXPECT_FALSE(headless::PressHotKey(MOD_SHIFT, VK_ESCAPE));
    // Destroying the window freed the combination for another window.
    EXPECT_TRUE(RegisterHotKey(hwnd, 1, MOD_SHIFT, VK_ESCAPE));
}

// The library names its hot keys: the atom of the name is the id.
TEST_F(HotKeyTest, AtomOfANameServesAsTheId) {
    const ATOM atom = GlobalAddAtom(L"ShowMainWindow");
    // String atoms start at 0xC000, so the atom can never clash with a small numeric id.
    ASSERT_GE(atom, 0xC000);
    ASSERT_TRUE(RegisterHotKey(hwnd, atom, MOD_CONTROL | MOD_ALT, 'Z'));
    ASSERT_TRUE(headless::PressHotKey(MOD_CONTROL | MOD_ALT, 'Z'));
    EXPECT_EQ(Taken().at(0).wParam, atom);
    // GlobalFindAtom ignores case, so the lower-case name finds the same atom.
    ASSERT_TRUE(UnregisterHotKey(hwnd, GlobalFindAtom(L"showmainwindow")));
    // A return of 0 means the delete succeeded and dropped the last hold.
    EXPECT_EQ(GlobalDeleteAtom(atom), 0);
}

// ---- atoms ----

TEST(AtomTest, SameNameAnyCaseSameAtomWhileHeld) {
    const ATOM a = GlobalAddAtom(L"Velour.Test.Name");
    ASSERT_GE(a, 0xC000);
    // Adding the name again in other case returns the same number and counts one more hold.
    EXPECT_EQ(GlobalAddAtom(L"VELOUR.TEST.NAME"), a);  // a second holder
    EXPECT_EQ(GlobalFindAtom(L"velour.test.name"), a);
    // The name keeps the spelling of the first add.
    EXPECT_EQ(GlobalGetAtomName(a), L"Velour.Test.Name");
    EXPECT_NE(GlobalAddAtom(L"Velour.Test.Other"), a);

    EXPECT_EQ(GlobalDeleteAtom(a), 0);
    EXPECT_EQ(GlobalFindAtom(L"Velour.Test.Name"), a);  // one holder left
    EXPECT_EQ(GlobalDeleteAtom(a), 0);
    EXPECT_EQ(GlobalFindAtom(L"Velour.Test.Name"), 0);
    EXPECT_EQ(GlobalGetAtomName(a), L"");
    SetLastError(0);
    // On failure the delete returns the atom it was given and sets ERROR_INVALID_PARAMETER.
    EXPECT_EQ(GlobalDeleteAtom(a), a);  // nothing left to delete
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(GlobalDeleteAtom(GlobalFindAtom(L"Velour.Test.Other")), 0);
}

TEST(AtomTest, NamesOutsideOneTo255CharactersAreRefused) {
    const std::wstring longest(255, L'n');
    const std::wstring tooLong(256, L'n');
    // Null and empty names both return 0, the value that marks no atom.
    EXPECT_EQ(GlobalAddAtom(nullptr), 0);
    EXPECT_EQ(GlobalAddAtom(L""), 0);
    SetLastError(0);
    EXPECT_EQ(GlobalAddAtom(tooLong.c_str()), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(GlobalFindAtom(tooLong.c_str()), 0);
    const ATOM a = GlobalAddAtom(longest.c_str());
    ASSERT_NE(a, 0);
    EXPECT_EQ(GlobalGetAtomName(a), longest);
    EXPECT_EQ(GlobalDeleteAtom(a), 0);
    // A number below 0xC000 is no string atom; it comes back unchanged.
    EXPECT_EQ(GlobalDeleteAtom(0x1234), 0x1234);  // below the atom range
}

TEST(AtomTest, FreedNumberIsReused) {
    const ATOM a = GlobalAddAtom(L"Velour.Reuse.A");
    const ATOM b = GlobalAddAtom(L"Velour.Reuse.B");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(GlobalDeleteAtom(a), 0);
    const ATOM c = GlobalAddAtom(L"Velour.Reuse.C");
    // The number freed by deleting a is handed to the next new name instead of a fresh one.
    EXPECT_EQ(c, a);
    EXPECT_EQ(GlobalGetAtomName(c), L"Velour.Reuse.C");
    EXPECT_EQ(GlobalFindAtom(L"Velour.Reuse.B"), b);
    GlobalDeleteAtom(b);
    GlobalDeleteAtom(c);
}

}  // namespace
