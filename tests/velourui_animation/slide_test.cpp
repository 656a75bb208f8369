// Slide animation host: an overlay sliding in from the right edge of its
// rectangle with a panel, and out again.
#include "anim_support.h"

#include "velourui/SlideAnimationHost.h"
#include "velourui/VelourFactory.h"
#include "velourui/VelourSlideLayout.h"

namespace anim_test {
namespace {

using UI::CRect;
using UI::CSlideAnimationHost;
using UI::ViewState;

// Logs the finish callbacks in order, so tests can see which of show and close reached the panel.
class CRecordPanel : public UI::CVelourSlideLayout {
public:
    using UI::CVelourSlideLayout::CVelourSlideLayout;
    void HandleShowFinish() override { log.push_back(L"show"); }
    void HandleCloseFinish() override { log.push_back(L"close"); }
    std::vector<std::wstring> log;
};

class SlideTest : public AnimTest {
protected:
    // A host of that width at (100, 50) with a panel that fills it green.
    CSlideAnimationHost* MakeHost(int32_t width) {
        auto* host = new CSlideAnimationHost(m_dialog);
        // This id is the first value of the finish message that the dialog receives.
        host->SetId(9);
        host->SetLayoutWidth(width);
        host->SetLayoutHeight(40);
        host->SetLayoutAlignParentLeft(100);
        host->SetLayoutAlignParentTop(50);
        m_panel = new CRecordPanel(host);
        m_panel->SetLayoutWidth(UI::FillParent);
        m_panel->SetLayoutHeight(UI::FillParent);
        m_fill = new CPage(m_panel, 5, kGreen, false);
        m_fill->SetLayoutWidth(UI::FillParent);
        m_fill->SetLayoutHeight(UI::FillParent);
        // The rectangle matches the layout values above: left 100, top 50, height 40.
        host->SetRect(CRect(100, 50, 100 + width, 90));
        // Drains any finish notice from setup, so each test sees only its own.
        Take(UI::WM_VELOUR_SLIDE_ANIMATION_FINISH);
        return host;
    }
    // Records the progress before the first tick and after each tick, including the tick that
    // stops the motion.
    static std::vector<int32_t> Run(CSlideAnimationHost* host) {
        std::vector<int32_t> progress{host->GetProgress()};
        while (host->IsPlaying()) {
            host->HandleTimer(0);
            progress.push_back(host->GetProgress());
        }
        return progress;
    }
    CRecordPanel* m_panel = nullptr;
    CPage* m_fill = nullptr;
};

// A slide-out of a 300 host: each step is 3 larger than the one before (3, 6, 9, ..., 39), and the
// last step stops at 0 because 3 + 6 + ... + 39 = 273 leaves only 27; a show plays the same values
// in reverse.
const std::vector<int32_t> kOut300 = {300, 297, 291, 282, 270, 255, 237, 216, 192, 165, 135, 102, 66, 27, 0};

TEST_F(SlideTest, ASlideOutWithoutAShowHidesTheHostQuietly) {
    CSlideAnimationHost* host = MakeHost(300);
    // Hide without an earlier Show still slides out and hides the host, but nothing is posted and
    // the panel gets no callback.
    host->Hide();
    EXPECT_EQ(Run(host), kOut300);
    EXPECT_EQ(host->GetState(), ViewState::Hidden);
    EXPECT_TRUE(Take(UI::WM_VELOUR_SLIDE_ANIMATION_FINISH).empty());
    EXPECT_TRUE(m_panel->log.empty());
}

TEST_F(SlideTest, AShowSlidesInThenAHideSlidesOutAndTellsTheDialogAndThePanel) {
    CSlideAnimationHost* host = MakeHost(300);
    // The host and the panel start hidden; Show makes both Normal before the slide begins.
    host->SetState(ViewState::Hidden);
    m_panel->SetState(ViewState::Hidden);
    host->Show(m_panel);
    EXPECT_EQ(host->GetState(), ViewState::Normal);
    EXPECT_EQ(m_panel->GetState(), ViewState::Normal);
    EXPECT_EQ(Run(host), std::vector<int32_t>(kOut300.rbegin(), kOut300.rend()));
    EXPECT_EQ(m_panel->log, std::vector<std::wstring>{L"show"});
    EXPECT_EQ(host->GetPanel(), m_panel);

    host->Hide();
    EXPECT_EQ(host->GetState(), ViewState::Normal);  // hidden only at the end
    Run(host);
    EXPECT_EQ(host->GetState(), ViewState::Hidden);
    EXPECT_EQ(m_panel->GetState(), ViewState::Normal);  // only the host hides
    EXPECT_EQ(m_panel->log, (std::vector<std::wstring>{L"show", L"close"}));
    // The panel is no longer held once the close finishes.
    EXPECT_EQ(host->GetPanel(), nullptr);
    const auto posted = Take(UI::WM_VELOUR_SLIDE_ANIMATION_FINISH);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].first, 9u);
    // The finish message carries the host's id and the host pointer.
    EXPECT_EQ(posted[0].second, reinterpret_cast<LPARAM>(host));
}

TEST_F(SlideTest, TheTimerStepsEveryTenMilliseconds) {
    CSlideAnimationHost* host = MakeHost(300);
    const uint64_t begin = plat::headless::GetClock();
    host->Show(m_panel);
    MSG m;
    while (host->IsPlaying() && ::GetMessage(&m, HWND(), 0, 0) > 0)
        ::DispatchMessage(&m);
    // 14 ticks of 10 ms each take the progress from 0 to 300.
    EXPECT_EQ(plat::headless::GetClock() - begin, 140u);
    EXPECT_EQ(m_panel->log, std::vector<std::wstring>{L"show"});
}

TEST_F(SlideTest, AHostOfWidthZeroEndsItsShowAtOnce) {
    CSlideAnimationHost* host = MakeHost(0);
    // With no width there is nothing to slide, so Show ends at once and still calls the panel's
    // show callback.
    host->Show(m_panel);
    EXPECT_FALSE(host->IsPlaying());
    EXPECT_EQ(m_panel->log, std::vector<std::wstring>{L"show"});
}

TEST_F(SlideTest, AWidthChangeAfterAShowCountsAsPlayingAndDropsInput) {
    CSlideAnimationHost* host = MakeHost(300);
    host->Show(m_panel);
    Run(host);
    EXPECT_FALSE(host->IsPlaying());
    // A width change after the show counts as playing until another Show runs to its end; until
    // then, clicks do not reach the page.
    host->SetRect(CRect(100, 50, 350, 90));
    EXPECT_TRUE(host->IsPlaying());
    BOOL handled = FALSE;
    host->HandleLButtonDown(UI::CPoint(150, 60), handled);
    EXPECT_EQ(m_fill->clicks, 0);
    host->Show(m_panel);
    Run(host);
    host->HandleLButtonDown(UI::CPoint(150, 60), handled);
    EXPECT_EQ(m_fill->clicks, 1);
}

TEST_F(SlideTest, AHideDuringASlideRestartsFromTheFullWidth) {
    CSlideAnimationHost* host = MakeHost(300);
    host->Show(m_panel);
    host->HandleTimer(0);
    host->Hide();
    // The slide-out starts from the full width, not from the progress the show had reached.
    EXPECT_EQ(host->GetProgress(), 300);
    EXPECT_FALSE(host->IsShowing());
}

TEST_F(SlideTest, AFrameBlendsTheLeadingColumnsAtTheRightEdge) {
    CSlideAnimationHost* host = MakeHost(300);
    host->Show(m_panel);
    for (int i = 0; i < 4; ++i)
        host->HandleTimer(0);
    // After four ticks of a show the progress is 135 (0, 27, 66, 102, 135).
    ASSERT_EQ(host->GetProgress(), 135);
    CMemory memory(600, 200);
    host->DrawBackground(memory.dc);  // nothing while sliding
    EXPECT_EQ(memory.Pixel(350, 70), kClear);
    host->DrawForeground(memory.dc);
    // The panel's columns start at the host's right edge less the progress, 100 + 300 - 135 = 265,
    // and end at 399.
    EXPECT_EQ(memory.Pixel(100 + 300 - 135 - 1, 70), kClear);
    EXPECT_EQ(memory.Pixel(100 + 300 - 135, 70), kGreen);
    EXPECT_EQ(memory.Pixel(399, 70), kGreen);
    EXPECT_EQ(memory.Pixel(400, 70), kClear);
}

TEST_F(SlideTest, TheFactoryMakesBothClasses) {
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {{L"SlideAnimationHost", L"CSlideAnimationHost"},
                                                               {L"VelourSlideLayout", L"CVelourSlideLayout"}};
    for (const auto& c : cases) {
        // Each element name maps to its own class, checked through the class name the view
        // reports.
        UI::CVelourView* view = UI::CVelourFactory::GetInstance()->Create(c.first, m_dialog);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->GetClassNameW(), c.second);
    }
}

}  // namespace
}  // namespace anim_test
