// Toasts: placement in stacked slots, the show, fade and removal timeline,
// and the text's rectangle.
#include "stock_fixture.h"

#include "image_fixture.h"
#include "velourui/VelourFactory.h"
#include "velourui/VelourFloatLayout.h"
#include "velourui/VelourToast.h"
#include "velourui/VelourUIHelper.h"

namespace stock_test {
namespace {

using UI::CRect;
using UI::CVelourToast;
using UI::CVelourUIHelper;

// Each test gets a 500 by 300 main dialog at (100, 100) from the fixture's MainDialog, made as the
// object is built. That can fail, so every test asserts it is non-null first.
class ToastTest : public StockTest {
protected:
    // The front-end's two steps: a slot, then the toast in it.
    CVelourToast* Toast(const std::wstring& text, int32_t icon = -1, int32_t show = 3, int32_t delay = 0) {
        // A negative offset means no toast may be shown for this text now. The tests see this when
        // the same text is asked for while its toast is still waiting or showing.
        const int32_t top = CVelourUIHelper::GetToastOffset(m_dialog, text);
        if (top < 0) return nullptr;
        return CVelourToast::ShowOnDialog(m_dialog, text, icon, top, show, delay);
    }
    // Compares pointers only, so a toast already taken off the dialog is never dereferenced here.
    bool Alive(CVelourToast* toast) const {
        for (UI::CVelourView* child : m_dialog->GetAllChild())
            if (child == toast) return true;
        return false;
    }

    UI::CVelourDialog* m_dialog = MainDialog(100, 100, 500, 300);
};

// The tops 2, 37 and 72 are 35 pixels apart, while a one-line strip is 32 high, which leaves 3
// pixels between strips.
TEST_F(ToastTest, SameTextOnceAndDifferentTextsStackInSlots) {
    ASSERT_NE(m_dialog, nullptr);
    CVelourToast* a = Toast(L"saved");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Toast(L"saved"), nullptr) << "waiting";
    // b shows for one second and a for three, so after 1400 ms b is gone while a stays.
    CVelourToast* b = Toast(L"sent", -1, 1);
    CVelourToast* c = Toast(L"done");
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(a->GetLayoutAlignParentTop(), 2);
    EXPECT_EQ(b->GetLayoutAlignParentTop(), 37);
    EXPECT_EQ(c->GetLayoutAlignParentTop(), 72);
    // This is long enough for the fade-in, which the timeline test puts at eleven steps of 25 ms
    // (275 ms).
    Run(400);
    EXPECT_EQ(Toast(L"saved"), nullptr) << "shown";
    // Centred at the top of the dialog's client area.
    const CRect client = m_dialog->GetClientRect();
    EXPECT_EQ(a->GetRect().Width(), 300);
    EXPECT_EQ(a->GetRect().Height(), 32);
    // With a client width w, the 300-wide strip starts (w - 300) / 2 pixels from the client area's
    // left edge.
    EXPECT_EQ(a->GetRect().left - client.left, (client.Width() - 300) / 2);
    // The second one goes after one second of showing and its slot is free.
    Run(1000);
    // At 1400 ms, b's fade-out began at 1000 ms and its eleven steps end by 1275 ms, while a's
    // fade-out only starts at 3000 ms.
    EXPECT_FALSE(Alive(b));
    EXPECT_TRUE(Alive(a));
    CVelourToast* d = Toast(L"next");
    ASSERT_NE(d, nullptr);
    // d reuses b's freed top of 37 rather than going below c.
    EXPECT_EQ(d->GetLayoutAlignParentTop(), 37);
}

TEST_F(ToastTest, DelayFadeInShowFadeOutAndRemoval) {
    ASSERT_NE(m_dialog, nullptr);
    // With a delay of 2 the toast stays hidden with alpha 0 for 2000 ms, then fades in from 25 in
    // steps of 25 ms.
    CVelourToast* toast = Toast(L"later", -1, 3, 2);
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->GetState(), UI::ViewState::Hidden);
    Run(1990);
    EXPECT_EQ(toast->GetState(), UI::ViewState::Hidden);
    EXPECT_EQ(toast->GetAlpha(), 0);
    Run(10);
    EXPECT_EQ(toast->GetState(), UI::ViewState::Normal);
    Run(25);
    EXPECT_EQ(toast->GetAlpha(), 25);
    // Eleven steps of 25 ms: 25, 50, ..., 250, then 255.
    Run(250);
    EXPECT_EQ(toast->GetAlpha(), 255);
    Run(2715);  // 4990 ms after the call
    EXPECT_EQ(toast->GetAlpha(), 255);
    // The fade-out starts at 5000 ms: the 2000 ms delay plus 3000 ms of showing counted from the
    // start of the fade-in. One 25 ms step takes 255 to 230.
    Run(35);
    EXPECT_EQ(toast->GetAlpha(), 230);
    Run(300);
    // At 5325 ms the fade from 255, by 25 every 25 ms, has ended within 275 ms of 5000, and the
    // toast has left the dialog.
    EXPECT_FALSE(Alive(toast));
    // Its slot is free again, so the same text gets the first top, 2.
    EXPECT_EQ(CVelourUIHelper::GetToastOffset(m_dialog, L"later"), 2);
}

TEST_F(ToastTest, FadeOutDuringTheFadeInStillRemovesTheToast) {
    ASSERT_NE(m_dialog, nullptr);
    // A show time of 0 asks for the fade-out while the fade-in is still running. The toast must
    // still be taken off within one second.
    CVelourToast* toast = Toast(L"brief", -1, 0, 0);
    ASSERT_NE(toast, nullptr);
    Run(1000);
    EXPECT_FALSE(Alive(toast));
}

TEST_F(ToastTest, TextRectLeavesRoomForTheIcon) {
    // The icon picture is 32 by 16 with Frame="2" in image.xml, and the icon argument of 1 below
    // selects it.
    Resource("image\\ToastIcon.png", velour_test::Png(32, 16, plat::Color(255, 0, 0)));
    Resource("value\\image.xml",
             "<Images><Image Name=\"ToastIcon.png\" Frame=\"2\" Patch=\"0,0,0,0\"/></Images>");
    ReloadResources();
    ASSERT_NE(m_dialog, nullptr);
    CVelourToast* plain = Toast(L"plain");
    CVelourToast* icon = Toast(L"icon", 1);
    Run(300);
    // Without an icon the text keeps 5 pixels from each side of the 300-wide strip. With an icon
    // its left edge moves from 5 to 24 and its right edge stays at 295.
    EXPECT_EQ(plain->GetTextRect(), CRect(5, 0, 295, 32));
    EXPECT_EQ(icon->GetTextRect(), CRect(24, 0, 295, 32));
}

TEST_F(ToastTest, ShownToastPaintsOverTheDialog) {
    Resource("image\\ToastBkg.png", velour_test::Png(20, 20, plat::Color(255, 0, 0)));
    ReloadResources();
    ASSERT_NE(m_dialog, nullptr);
    const HWND hwnd = m_dialog->GetHWND();
    // Reads one pixel of the headless window's row-major buffer at y * w + x. It returns 0 when
    // the pixels cannot be read or the point lies outside them.
    auto pixel = [hwnd](int32_t x, int32_t y) {
        int32_t w = 0, h = 0;
        std::vector<uint32_t> px;
        if (!plat::headless::GetWindowPixels(hwnd, &w, &h, &px) || x >= w || y >= h) return 0u;
        return px[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
    };
    // Left edge of the strip, below the text: only the background shows.
    const int32_t x = 7 + (500 - 300) / 2 + 2;
    // Traced: x = 7 + 100 + 2 = 109 and y = 7 + 2 + 30 = 39.
    const int32_t y = 7 + 2 + 30;
    const uint32_t before = pixel(x, y);
    ASSERT_NE(Toast(L"red"), nullptr);
    // At 10 ms the first 25 ms fade-in step has not come yet, so alpha is still 0 and the pixel is
    // unchanged.
    Run(10);
    EXPECT_EQ(pixel(x, y), before) << "not faded in yet";
    Run(400);
    // The mask drops the top byte, so only the pixel's red, green and blue bytes are compared with
    // pure red.
    EXPECT_EQ(pixel(x, y) & 0x00FFFFFFu, 0x00FF0000u);
}

// A notice too long for one line folds, the strip growing to hold every
// line; the next toast goes below it. One that would outgrow the dialog
// stops at its bottom.
TEST_F(ToastTest, ALongTextFoldsWholeAndTheNextToastGoesBelowIt) {
    ASSERT_NE(m_dialog, nullptr);
    const std::wstring reason =
        L"The settings file /home/someone/Documents/projects/network-tools/pelmora/config/config.db is in use by "
        L"another program. The client waits until that program lets it go, then starts with the settings in it.";
    CVelourToast* folded = Toast(reason);
    ASSERT_NE(folded, nullptr);
    Run(400);
    const CRect text = folded->GetTextRect();
    // Measures the notice wrapped at the text rectangle's width. A height above one 32-pixel line
    // proves the text really folds.
    const UI::CSize lines = CVelourUIHelper::MesureSize(CRect(0, 0, text.Width(), 32), reason, L"ID_FONT_NORMAL", TRUE);
    EXPECT_GT(lines.cy, 32) << "the text fits one line: no test of folding";
    EXPECT_EQ(folded->GetRect().Width(), 300);
    // The strip keeps its width of 300 and grows to the wrapped text's height plus FOLD_MARGIN
    // above and below.
    EXPECT_EQ(folded->GetRect().Height(), lines.cy + 2 * CVelourToast::FOLD_MARGIN);
    CVelourToast* next = Toast(L"next");
    ASSERT_NE(next, nullptr);
    // Its top is at least the first slot's top, 2, plus the folded strip's height.
    EXPECT_GE(next->GetLayoutAlignParentTop(), 2 + folded->GetRect().Height());
    // A short one keeps its one line.
    Run(400);
    EXPECT_EQ(next->GetRect().Height(), 32);

    std::wstring endless;
    for (int i = 0; i < 60; ++i) endless += L"every word of this notice matters to the user ";
    // This toast is placed directly at top 2 with ShowOnDialog rather than through GetToastOffset,
    // so only the stop at the client area's bottom is tested.
    CVelourToast* capped = CVelourToast::ShowOnDialog(m_dialog, endless, -1, 2, 3, 0);
    ASSERT_NE(capped, nullptr);
    Run(400);
    const CRect client = m_dialog->GetClientRect();
    EXPECT_LE(capped->GetRect().bottom, client.bottom);
}

TEST_F(ToastTest, RegisteredWithTheFactory) {
    UI::CVelourView root;
    // The factory makes the toast from its registered name with root as the parent. The class name
    // it reports is not that name.
    UI::CVelourView* view = UI::CVelourFactory::GetInstance()->Create(L"VelourToast", &root);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetClassNameW(), L"CVelourToast");
}

}  // namespace
}  // namespace stock_test
