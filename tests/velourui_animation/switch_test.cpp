// Switch animation host: one page shown at a time, slides between pages on
// the halving schedule, input dropped while a switch plays.
#include "anim_support.h"

#include "velourui/SwitchAnimationHost.h"
#include "velourui/VelourFactory.h"
#include "velourui/VelourUI.h"

namespace anim_test {
namespace {

using UI::CRect;
using UI::CSwitchAnimationHost;
using UI::ViewState;

class SwitchTest : public AnimTest {
protected:
    // A host at (0, 0) of that size with pages 3 (red) and 5 (blue), page 3
    // shown.
    CSwitchAnimationHost* MakeHost(const std::wstring& animation, int32_t width, int32_t height,
                                   bool vertical = false) {
        auto* host = new CSwitchAnimationHost(m_dialog);
        host->SetId(42);
        host->InitAttribute(Node(L"<SwitchAnimationHost Animation=\"" + animation + L"\"/>"));
        m_page3 = new CPage(host, 3, kRed, true, vertical);
        m_page5 = new CPage(host, 5, kBlue, true, vertical);
        m_page5->SetState(ViewState::Hidden);
        host->SetRect(CRect(0, 0, width, height));
        Take(UI::WM_VELOUR_SWITCH_ANIMATION_FINISH);
        return host;
    }
    CPage* m_page3 = nullptr;
    CPage* m_page5 = nullptr;
};

TEST_F(SwitchTest, TheAnimationAttributeChoosesTheMotion) {
    const struct {
        const wchar_t* value;
        const char* type;
    } cases[] = {{L"LeftRightSlide", "LeftRight"}, {L"TopBottomSlide", "TopBottom"}, {L"Fade", nullptr}};
    for (const auto& c : cases) {
        CSwitchAnimationHost host;
        host.InitAttribute(Node(std::wstring(L"<SwitchAnimationHost Elapse=\"25\" Animation=\"") + c.value + L"\"/>"));
        if (!c.type) {
            EXPECT_EQ(host.GetAnimation(), nullptr);
            continue;
        }
        ASSERT_NE(host.GetAnimation(), nullptr);
        EXPECT_EQ(host.GetAnimation()->GetElapse(), 25);
        const bool vertical = dynamic_cast<UI::CTopBottomSlideAnimation*>(host.GetAnimation()) != nullptr;
        EXPECT_EQ(vertical, std::string(c.type) == "TopBottom");
    }
    CSwitchAnimationHost plain;
    plain.InitAttribute(Node(L"<SwitchAnimationHost/>"));
    EXPECT_EQ(plain.GetAnimation(), nullptr);
    EXPECT_EQ(plain.GetClassNameW(), L"CSwitchAnimationHost");
}

TEST_F(SwitchTest, ASwitchPlaysTheHalvingScheduleAndPostsItsEnd) {
    CSwitchAnimationHost* host = MakeHost(L"LeftRightSlide", 400, 100);
    EXPECT_EQ(host->GetShowView(), m_page3);
    host->ShowView(5);
    // The first frame at once.
    EXPECT_EQ(host->GetAnimation()->GetSteps(),
              (std::vector<int32_t>{203, 303, 353, 378, 390, 396, 399, 400}));
    EXPECT_EQ(host->GetAnimation()->GetPosition(), 203);
    EXPECT_EQ(m_page3->GetState(), ViewState::Hidden);
    EXPECT_EQ(host->GetShowView(), m_page5);
    std::vector<int32_t> positions;
    for (int tick = 0; tick < 6; ++tick) {
        host->HandleTimer(0);
        positions.push_back(host->GetAnimation()->GetPosition());
    }
    EXPECT_EQ(positions, (std::vector<int32_t>{303, 353, 378, 390, 396, 399}));
    EXPECT_TRUE(host->IsPlaying());
    EXPECT_TRUE(Take(UI::WM_VELOUR_SWITCH_ANIMATION_FINISH).empty());
    host->HandleTimer(0);  // the eighth position ends the switch
    EXPECT_FALSE(host->IsPlaying());
    const auto posted = Take(UI::WM_VELOUR_SWITCH_ANIMATION_FINISH);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].first, 42u);
    EXPECT_EQ(posted[0].second, reinterpret_cast<LPARAM>(host));
}

TEST_F(SwitchTest, TheHostsTimerDrivesTheSwitch) {
    CSwitchAnimationHost* host = MakeHost(L"LeftRightSlide", 400, 100);
    const uint64_t begin = plat::headless::GetClock();
    host->ShowView(m_page5);
    MSG m;
    while (host->IsPlaying() && ::GetMessage(&m, HWND(), 0, 0) > 0)
        ::DispatchMessage(&m);
    // Seven ticks of 10 ms after the first frame.
    EXPECT_EQ(plat::headless::GetClock() - begin, 70u);
    EXPECT_EQ(Take(UI::WM_VELOUR_SWITCH_ANIMATION_FINISH).size(), 1u);
}

// A dialog made before any main window exists: its timers still tick, so the
// switch ends and clicks reach the page again.
TEST_F(SwitchTest, WithoutAMainWindowTheSwitchStillEndsAndTakesClicks) {
    UI::VelourUI::SetMainWnd(nullptr);
    CSwitchAnimationHost* host = MakeHost(L"LeftRightSlide", 400, 100);
    host->ShowView(m_page5);
    ASSERT_TRUE(host->IsPlaying());
    MSG m;
    for (int i = 0; i < 1000 && host->IsPlaying() && ::GetMessage(&m, HWND(), 0, 0) > 0; ++i)
        ::DispatchMessage(&m);
    EXPECT_FALSE(host->IsPlaying());
    EXPECT_EQ(Take(UI::WM_VELOUR_SWITCH_ANIMATION_FINISH).size(), 1u);
    BOOL handled = FALSE;
    host->HandleLButtonDown(UI::CPoint(50, 50), handled);
    EXPECT_EQ(m_page5->clicks, 1);
}

TEST_F(SwitchTest, SwitchesThatCannotAnimateShowTheTargetAtOnce) {
    // The page already shown: shown again, no switch, no notice.
    CSwitchAnimationHost* host = MakeHost(L"LeftRightSlide", 400, 100);
    host->ShowView(3);
    EXPECT_FALSE(host->IsPlaying());
    EXPECT_EQ(m_page3->GetState(), ViewState::Normal);
    // An id that names no child: nothing.
    host->ShowView(77);
    EXPECT_EQ(host->GetShowViewId(), 3);
    // Every page hidden: the target shows without animation.
    m_page3->SetState(ViewState::Hidden);
    EXPECT_EQ(host->GetShowView(), nullptr);
    EXPECT_EQ(host->GetShowViewId(), 0);
    host->ShowView(5);
    EXPECT_FALSE(host->IsPlaying());
    EXPECT_EQ(host->GetShowView(), m_page5);
    EXPECT_TRUE(Take(UI::WM_VELOUR_SWITCH_ANIMATION_FINISH).empty());

    // Not laid out yet: the target shows and the old page stays visible.
    CSwitchAnimationHost* empty = MakeHost(L"LeftRightSlide", 0, 0);
    empty->ShowView(5);
    EXPECT_FALSE(empty->IsPlaying());
    EXPECT_EQ(m_page3->GetState(), ViewState::Normal);
    EXPECT_EQ(m_page5->GetState(), ViewState::Normal);
    EXPECT_EQ(empty->GetShowView(), m_page3);

    // Without an animation ShowView does nothing at all.
    CSwitchAnimationHost* none = MakeHost(L"None", 400, 100);
    none->ShowView(5);
    EXPECT_EQ(m_page5->GetState(), ViewState::Hidden);
}

TEST_F(SwitchTest, AOnePixelHostEndsItsSwitchAtOnce) {
    CSwitchAnimationHost* host = MakeHost(L"LeftRightSlide", 1, 50);
    host->ShowView(5);
    EXPECT_FALSE(host->IsPlaying());
    EXPECT_EQ(host->GetShowView(), m_page5);
    EXPECT_EQ(Take(UI::WM_VELOUR_SWITCH_ANIMATION_FINISH).size(), 1u);
}

TEST_F(SwitchTest, ASwitchDuringASwitchStartsAgainFromTheNewPage) {
    CSwitchAnimationHost* host = MakeHost(L"LeftRightSlide", 400, 100);
    auto* page7 = new CPage(host, 7, kRed);
    page7->SetState(ViewState::Hidden);
    host->ShowView(5);
    host->HandleTimer(0);
    host->ShowView(7);
    EXPECT_EQ(host->GetAnimation()->GetFromView(), m_page5);
    EXPECT_EQ(m_page5->GetState(), ViewState::Hidden);
    EXPECT_EQ(host->GetAnimation()->GetPosition(), 203);
}

TEST_F(SwitchTest, DeletingAPagePostsTheEndEvenWhenNothingRuns) {
    CSwitchAnimationHost* host = MakeHost(L"LeftRightSlide", 400, 100);
    host->DeleteChild(m_page5);
    const auto posted = Take(UI::WM_VELOUR_SWITCH_ANIMATION_FINISH);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].second, reinterpret_cast<LPARAM>(host));
}

TEST_F(SwitchTest, ClicksDuringASwitchAreLost) {
    CSwitchAnimationHost* host = MakeHost(L"LeftRightSlide", 400, 100);
    BOOL handled = FALSE;
    host->HandleLButtonDown(UI::CPoint(50, 50), handled);
    EXPECT_EQ(m_page3->clicks, 1);
    host->ShowView(5);
    host->HandleLButtonDown(UI::CPoint(50, 50), handled);
    EXPECT_EQ(m_page5->clicks, 0);
    while (host->IsPlaying())
        host->HandleTimer(0);
    host->HandleLButtonDown(UI::CPoint(50, 50), handled);
    EXPECT_EQ(m_page5->clicks, 1);
}

// A frame at the first position (203 of 400): where each page's leading
// stripe lands shows the direction.
TEST_F(SwitchTest, TheDirectionFollowsTheIds) {
    const struct {
        const wchar_t* animation;
        bool forward;
        bool vertical;
    } cases[] = {{L"LeftRightSlide", true, false},
                 {L"LeftRightSlide", false, false},
                 {L"TopBottomSlide", true, true},
                 {L"TopBottomSlide", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.forward) + std::to_string(c.vertical));
        CSwitchAnimationHost* host = MakeHost(c.animation, 400, 400, c.vertical);
        if (!c.forward) {
            host->ShowView(5);
            while (host->IsPlaying())
                host->HandleTimer(0);
        }
        host->ShowView(c.forward ? 5 : 3);
        ASSERT_EQ(host->GetAnimation()->GetPosition(), 203);
        CMemory memory(400, 400);
        host->DrawForeground(memory.dc);
        auto at = [&](int32_t along) { return c.vertical ? memory.Pixel(200, along) : memory.Pixel(along, 200); };
        if (c.forward) {
            // Page 3 moved 203 left (up): its stripe is gone; page 5's stripe
            // came in at 197.
            EXPECT_EQ(at(5), kRed);
            EXPECT_EQ(at(196), kRed);
            EXPECT_EQ(at(200), kGreen);
            EXPECT_EQ(at(210), kBlue);
        } else {
            // Page 5 moved 203 right (down): its stripe is at 203; page 3
            // comes in from the left (top) without its stripe in view.
            EXPECT_EQ(at(5), kRed);
            EXPECT_EQ(at(200), kRed);
            EXPECT_EQ(at(205), kGreen);
            EXPECT_EQ(at(215), kBlue);
        }
        while (host->IsPlaying())
            host->HandleTimer(0);
        m_dialog->DeleteChild(host);
    }
}

TEST_F(SwitchTest, TheFactoryMakesTheHost) {
    UI::CVelourView* view = UI::CVelourFactory::GetInstance()->Create(L"SwitchAnimationHost", m_dialog);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetClassNameW(), L"CSwitchAnimationHost");
}

}  // namespace
}  // namespace anim_test
