/*
 * Checks that named global hot keys reach the main window set through SetMainHWND. Each name is
 * stored as a global atom, which becomes the wParam of WM_HOTKEY. The headless layer simulates
 * presses, and each press returns whether a registered key matched. SetUp resets that layer and
 * makes the main window; TearDown unregisters every name the tests use, then clears both again.
 */
#include "plat/hotkey.h"
#include "plat/hotkey_headless.h"
#include "system_fixture.h"
#include "velourui/VelourUIHelper.h"

namespace velour_test {
namespace {

using UI::CVelourUIHelper;

class HotKeyTest : public SystemTest {
protected:
    void SetUp() override {
        SystemTest::SetUp();
        plat::headless::ResetHotKeys();
        m_main = MakeWindow(0, 0, 100, 100);
        CVelourUIHelper::SetMainHWND(m_main);
    }
    void TearDown() override {
        for (const wchar_t* name : {L"show", L"hide", L"Show"}) CVelourUIHelper::UnRegHotKey(name);
        CVelourUIHelper::SetMainHWND(HWND());
        plat::headless::ResetHotKeys();
        SystemTest::TearDown();
    }
    // The WM_HOTKEY messages queued for the main window.
    std::vector<MSG> HotKeys() {
        std::vector<MSG> out;
        MSG msg;
        while (::PeekMessage(&msg, m_main, WM_HOTKEY, WM_HOTKEY, PM_REMOVE)) out.push_back(msg);
        return out;
    }
    HWND m_main;
};

TEST_F(HotKeyTest, RegisteredKeyReachesTheMainWindowWithTheNamesAtom) {
    ASSERT_TRUE(CVelourUIHelper::RegHotKey('K', UI::HOTKEYF_CONTROL | UI::HOTKEYF_SHIFT, L"show"));
    const ATOM atom = plat::GlobalFindAtom(L"show");
    ASSERT_NE(atom, 0);
    // Ctrl+Shift (flags 3) is registered as MOD_CONTROL | MOD_SHIFT (6).
    EXPECT_FALSE(plat::headless::PressHotKey(plat::MOD_CONTROL, 'K'));
    EXPECT_TRUE(plat::headless::PressHotKey(plat::MOD_CONTROL | plat::MOD_SHIFT, 'K'));
    const std::vector<MSG> got = HotKeys();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].wParam, atom);
    // lParam packs the modifiers in the low word and the key in the high word.
    EXPECT_EQ(LOWORD(got[0].lParam), plat::MOD_CONTROL | plat::MOD_SHIFT);
    EXPECT_EQ(HIWORD(got[0].lParam), 'K');

    // Alt maps to MOD_ALT; other flag bits are dropped.
    ASSERT_TRUE(CVelourUIHelper::RegHotKey(VK_F5, UI::HOTKEYF_ALT | 0x08, L"hide"));
    EXPECT_TRUE(plat::headless::PressHotKey(plat::MOD_ALT, VK_F5));
}

// Names compare without case, so Show replaces the key of show. Unregistering frees both the key
// and the atom, and a second unregister fails.
TEST_F(HotKeyTest, RegisteringANameAgainReplacesItsKey) {
    ASSERT_TRUE(CVelourUIHelper::RegHotKey('A', UI::HOTKEYF_CONTROL, L"show"));
    ASSERT_TRUE(CVelourUIHelper::RegHotKey('B', UI::HOTKEYF_CONTROL, L"Show"));  // names ignore case
    EXPECT_FALSE(plat::headless::PressHotKey(plat::MOD_CONTROL, 'A'));
    EXPECT_TRUE(plat::headless::PressHotKey(plat::MOD_CONTROL, 'B'));
    EXPECT_TRUE(CVelourUIHelper::UnRegHotKey(L"show"));
    EXPECT_FALSE(plat::headless::PressHotKey(plat::MOD_CONTROL, 'B'));
    EXPECT_EQ(plat::GlobalFindAtom(L"show"), 0);
    EXPECT_FALSE(CVelourUIHelper::UnRegHotKey(L"show"));
}

// When the key is held elsewhere, registering fails and no atom is left for the name, so a retry
// succeeds once the key is free.
TEST_F(HotKeyTest, AFailedRegistrationLeavesTheNameFree) {
    plat::headless::SetHotKeyHeldElsewhere(plat::MOD_CONTROL, 'Q', true);
    EXPECT_FALSE(CVelourUIHelper::RegHotKey('Q', UI::HOTKEYF_CONTROL, L"show"));
    EXPECT_EQ(plat::GlobalFindAtom(L"show"), 0);
    plat::headless::SetHotKeyHeldElsewhere(plat::MOD_CONTROL, 'Q', false);
    EXPECT_TRUE(CVelourUIHelper::RegHotKey('Q', UI::HOTKEYF_CONTROL, L"show"));
}

// An atom added by other code makes the name unusable: registering fails, and unregistering fails
// and leaves the atom in place. An empty name is refused.
TEST_F(HotKeyTest, ANameHeldByOtherCodeIsNeitherTakenNorRemoved) {
    const ATOM foreign = plat::GlobalAddAtom(L"hide");
    ASSERT_NE(foreign, 0);
    EXPECT_FALSE(CVelourUIHelper::RegHotKey('H', UI::HOTKEYF_CONTROL, L"hide"));
    EXPECT_FALSE(CVelourUIHelper::UnRegHotKey(L"hide"));
    EXPECT_EQ(plat::GlobalFindAtom(L"hide"), foreign);
    plat::GlobalDeleteAtom(foreign);
    EXPECT_FALSE(CVelourUIHelper::RegHotKey('H', UI::HOTKEYF_CONTROL, L""));
}

}  // namespace
}  // namespace velour_test
