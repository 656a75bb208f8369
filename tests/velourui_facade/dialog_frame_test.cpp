// The dialog's frame services.
#include <gtest/gtest.h>

#include "facade_support.h"
#include "plat/user.h"
#include "velourui/TimerListener.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourDialogServices.h"
#include "velourui/VelourImage.h"
#include "velourui/VelourUI.h"

namespace {

using facade_test::FacadeTest;
using facade_test::NewDialog;
using facade_test::Pump;
using UI::CRect;
using UI::CVelourView;
using UI::VelourUI;

class TestDialog : public UI::CVelourDialog {
public:
    size_t ImageCount() const { return m_setImage.size(); }
    UINT_PTR ImageTimerId() const { return m_nImageTimerId; }
    UI::CVelourLoadingLayout* Loading() const { return m_pLoadingLayout; }
};

LPARAM Param(CVelourView* view) { return reinterpret_cast<LPARAM>(view); }

CVelourView* Child(CVelourView* parent, int32_t id, const std::wstring& image = L"") {
    auto* view = new CVelourView(parent);
    view->SetId(id);
    view->SetImage(image);
    return view;
}

class FrameTest : public FacadeTest {
protected:
    FrameTest() {
        Strings("zh-CN",
                "<S Id=\"IDS_RESTORE_TIPS\">restore</S><S Id=\"IDS_MAX_TIPS\">max</S>"
                "<S Id=\"IDS_TOP_MOST_TIPS\">pin</S><S Id=\"IDS_NO_TOP_MOST_TIPS\">unpin</S>");
        m_dialog = NewDialog<TestDialog>();
    }
    ~FrameTest() override {
        if (m_dialog != nullptr && ::IsWindow(m_dialog->GetHWND())) ::DestroyWindow(m_dialog->GetHWND());
    }
    TestDialog* m_dialog = nullptr;
};

TEST_F(FrameTest, OneButtonServesAsMaximizeAndRestore) {
    ASSERT_NE(m_dialog, nullptr);
    m_dialog->ShowWindow(SW_SHOW);
    CVelourView* button = Child(m_dialog, UI::ID_SYSBTN_MAX, L"Max2.png");
    m_dialog->OnBtnClickedMax(0, UI::ID_SYSBTN_MAX, Param(button));
    EXPECT_EQ(button->GetImage(), L"Restore2.png");
    EXPECT_EQ(button->GetId(), static_cast<int32_t>(UI::ID_SYSBTN_RESTORE));
    EXPECT_EQ(button->GetTips(), L"restore");
    Pump();
    EXPECT_TRUE(m_dialog->IsZoomed());

    m_dialog->OnBtnClickedRestore(0, UI::ID_SYSBTN_RESTORE, Param(button));
    Pump();
    EXPECT_FALSE(m_dialog->IsZoomed());
    // The size change switched the button back.
    EXPECT_EQ(button->GetImage(), L"Max2.png");
    EXPECT_EQ(button->GetId(), static_cast<int32_t>(UI::ID_SYSBTN_MAX));
    EXPECT_EQ(button->GetTips(), L"max");

    button->SetImage(L"Max.png");
    m_dialog->OnBtnClickedMax(0, UI::ID_SYSBTN_MAX, Param(button));
    Pump();
    EXPECT_EQ(button->GetImage(), L"Restore.png");
    EXPECT_EQ(button->GetId(), static_cast<int32_t>(UI::ID_SYSBTN_RESTORE));
}

TEST_F(FrameTest, PinAndUnpin) {
    ASSERT_NE(m_dialog, nullptr);
    CVelourView* pin = Child(m_dialog, UI::ID_SYSBTN_TOPMOST, L"TopMost.png");
    m_dialog->OnBtnClickedTopMost(0, UI::ID_SYSBTN_TOPMOST, 0);
    EXPECT_TRUE(m_dialog->GetStyleEx() & WS_EX_TOPMOST);
    EXPECT_EQ(pin->GetId(), static_cast<int32_t>(UI::ID_SYSBTN_NOTOPMOST));
    EXPECT_EQ(pin->GetImage(), L"NoTopMost.png");
    EXPECT_EQ(pin->GetTips(), L"unpin");
    m_dialog->OnBtnClickedNoTopMost(0, UI::ID_SYSBTN_NOTOPMOST, 0);
    EXPECT_FALSE(m_dialog->GetStyleEx() & WS_EX_TOPMOST);
    EXPECT_EQ(pin->GetId(), static_cast<int32_t>(UI::ID_SYSBTN_TOPMOST));
    EXPECT_EQ(pin->GetImage(), L"TopMost.png");
    EXPECT_EQ(pin->GetTips(), L"pin");
}

TEST_F(FrameTest, MinimizeHidesAToolWindowAndMinimisesOthers) {
    ASSERT_NE(m_dialog, nullptr);
    m_dialog->ShowWindow(SW_SHOW);
    m_dialog->OnBtnClickedMin(0, UI::ID_SYSBTN_MIN, 0);
    Pump();
    EXPECT_TRUE(m_dialog->IsIconic());

    m_dialog->ShowWindow(SW_RESTORE);
    ::SetWindowLong(m_dialog->GetHWND(), GWL_EXSTYLE, static_cast<LONG>(m_dialog->GetStyleEx() | WS_EX_TOOLWINDOW));
    m_dialog->OnBtnClickedMin(0, UI::ID_SYSBTN_MIN, 0);
    Pump();
    EXPECT_FALSE(m_dialog->IsIconic());
    EXPECT_FALSE(m_dialog->IsWindowVisible());
}

TEST_F(FrameTest, CloseButtonClosesTheWindow) {
    ASSERT_NE(m_dialog, nullptr);
    const HWND hwnd = m_dialog->GetHWND();
    m_dialog->OnBtnClickedClose(0, UI::ID_SYSBTN_CLOSE, 0);
    EXPECT_TRUE(::IsWindow(hwnd));  // posted, not at once
    Pump();
    EXPECT_FALSE(::IsWindow(hwnd));
    m_dialog = nullptr;  // a modeless dialog deletes itself
}

TEST_F(FrameTest, CaptionIsMadeOnceDisabledAndThenUpdated) {
    ASSERT_NE(m_dialog, nullptr);
    m_dialog->SetTitleCaption(L"Hello");
    EXPECT_EQ(::GetWindowText(m_dialog->GetHWND()), L"Hello");
    CVelourView* caption = m_dialog->GetChildById(UI::ID_TITLE_CAPTION);
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->GetText(), L"Hello");
    EXPECT_EQ(caption->GetState(), UI::ViewState::Disabled);
    EXPECT_EQ(caption->GetLayoutAlignParentTop(), 0);
    EXPECT_EQ(caption->GetLayoutAlignParentLeft(), 10);
    EXPECT_EQ(caption->GetLayoutHeight(), m_dialog->GetTitleHeight());

    m_dialog->SetTitleCaption(L"Again");
    EXPECT_EQ(m_dialog->GetChildById(UI::ID_TITLE_CAPTION), caption);
    EXPECT_EQ(caption->GetText(), L"Again");
    EXPECT_EQ(m_dialog->GetAllChild().size(), 1u);
    EXPECT_EQ(::GetWindowText(m_dialog->GetHWND()), L"Again");
}

TEST_F(FrameTest, CenteredCaptionFollowsTheConfiguration) {
    SysConfig("<DialogCaptionAlignment>Center</DialogCaptionAlignment>");
    ASSERT_NE(m_dialog, nullptr);
    m_dialog->SetTitleCaption(L"Hello");
    CVelourView* caption = m_dialog->GetChildById(UI::ID_TITLE_CAPTION);
    ASSERT_NE(caption, nullptr);
    const UI::LayoutRelative rules = caption->GetLayoutRelative();
    EXPECT_EQ(rules.count(UI::RelativeRuleType::AlignParentHorizontalCenter), 1u);
    EXPECT_EQ(rules.count(UI::RelativeRuleType::AlignParentLeft), 0u);
}

TEST_F(FrameTest, LoadingOverlayBelowTheTitleOrAtAFixedRect) {
    ASSERT_NE(m_dialog, nullptr);
    m_dialog->SetRect(CRect(0, 0, 400, 300));
    m_dialog->ShowLoading(L"Please wait", CRect());
    UI::CVelourLoadingLayout* overlay = m_dialog->Loading();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->GetParent(), m_dialog);
    EXPECT_EQ(overlay->GetLayoutAlignParentTop(), m_dialog->GetTitleHeight());
    EXPECT_EQ(overlay->GetRect().top - m_dialog->GetClientRect().top, m_dialog->GetTitleHeight());
    EXPECT_EQ(overlay->GetRect().bottom, m_dialog->GetClientRect().bottom);

    // One overlay at a time.
    m_dialog->ShowLoading(L"Again", CRect(1, 2, 3, 4));
    EXPECT_EQ(m_dialog->Loading(), overlay);
    m_dialog->HideLoading();
    EXPECT_EQ(m_dialog->Loading(), nullptr);
    EXPECT_TRUE(m_dialog->GetAllChild().empty());
    m_dialog->HideLoading();  // nothing shown: nothing happens

    const CRect fixed(20, 40, 120, 90);
    m_dialog->ShowLoading(L"", fixed);
    overlay = m_dialog->Loading();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->GetRect(), fixed);
    // Every arrangement of the dialog puts it back there.
    m_dialog->SetRect(CRect(0, 0, 500, 400));
    EXPECT_EQ(overlay->GetRect(), fixed);
    m_dialog->HideLoading();
}

TEST_F(FrameTest, LoadingOverlayDeletedWithTheTreeIsForgotten) {
    ASSERT_NE(m_dialog, nullptr);
    m_dialog->ShowLoading(L"x", CRect());
    m_dialog->DeleteAllChild();
    m_dialog->HideLoading();  // must not touch the deleted overlay
    m_dialog->SetRect(CRect(0, 0, 100, 100));
    m_dialog->ShowLoading(L"y", CRect());
    EXPECT_NE(m_dialog->Loading(), nullptr);
}

TEST_F(FrameTest, NoButtonOverlayForAViewThatIsNoButton) {
    ASSERT_NE(m_dialog, nullptr);
    CVelourView* view = Child(m_dialog, 5);
    m_dialog->ShowLoading(view, CRect());
    EXPECT_EQ(m_dialog->Loading(), nullptr);
}

class Observer : public UI::CImageObject {
public:
    BOOL IsImageVisible() override { return TRUE; }
    void RedrawImageObject() override {}
};

TEST_F(FrameTest, SharedImagesAreMatchedByPathAndSize) {
    ASSERT_NE(m_dialog, nullptr);
    Observer a, b, c;
    const std::wstring path = velour_test::W(m_tmp / "none.gif");
    UI::CVelourImage* first = m_dialog->LoadImageW(path, UI::CSize(16, 16), &a, TRUE);
    EXPECT_EQ(m_dialog->LoadImageW(path, UI::CSize(16, 16), &b, TRUE), first);
    UI::CVelourImage* other = m_dialog->LoadImageW(path, UI::CSize(32, 32), &c, TRUE);
    EXPECT_NE(other, first);
    // Not shared: always a new image.
    UI::CVelourImage* own = m_dialog->LoadImageW(path, UI::CSize(16, 16), &c, FALSE);
    EXPECT_NE(own, first);
    EXPECT_EQ(m_dialog->ImageCount(), 3u);
    EXPECT_EQ(first->GetObjectCount(), 2);

    m_dialog->ReleaseImage(first, &a);
    EXPECT_EQ(m_dialog->ImageCount(), 3u);  // b still shows it
    m_dialog->ReleaseImage(first, &b);
    EXPECT_EQ(m_dialog->ImageCount(), 2u);
    m_dialog->ReleaseImage(first, &b);  // gone: ignored
    m_dialog->ReleaseImage(other, &c);
    m_dialog->ReleaseImage(own, &c);
    EXPECT_EQ(m_dialog->ImageCount(), 0u);
}

TEST_F(FrameTest, SecondaryDialogsKeepTheirImagesWithTheMainDialog) {
    ASSERT_NE(m_dialog, nullptr);
    TestDialog* secondary = NewDialog<TestDialog>();
    ASSERT_NE(secondary, nullptr);
    VelourUI::SetMainWnd(m_dialog);
    Observer a;
    UI::CVelourImage* image = secondary->LoadImageW(L"x.png", UI::CSize(), &a, TRUE);
    EXPECT_EQ(secondary->ImageCount(), 0u);
    EXPECT_EQ(m_dialog->ImageCount(), 1u);
    secondary->ReleaseImage(image, &a);
    EXPECT_EQ(m_dialog->ImageCount(), 0u);
    ::DestroyWindow(secondary->GetHWND());
}

TEST_F(FacadeTest, TheMainDialogRunsTheImageTimer) {
    auto* main = new TestDialog();
    VelourUI::SetMainWnd(main);
    facade_test::RegisterWindowClass();
    ASSERT_TRUE(main->Create(HWND(), WS_POPUP));
    EXPECT_NE(main->ImageTimerId(), 0u);
    TestDialog* other = NewDialog<TestDialog>();
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->ImageTimerId(), 0u);
    ::DestroyWindow(other->GetHWND());
    ::DestroyWindow(main->GetHWND());
}

class TickListener : public UI::CTimerListener {
public:
    void HandleTimer(uint32_t id) override { ticks.push_back(id); }
    std::vector<uint32_t> ticks;
};

TEST_F(FrameTest, FastTimerTicksReachOnlyLiveRecords) {
    ASSERT_NE(m_dialog, nullptr);
    TickListener listener;
    auto* record = new UI::CTimerRecord(7, &listener);
    const uint32_t key = record->GetKey();
    EXPECT_EQ(m_dialog->OnFastTimer(key, 0), 1);
    EXPECT_EQ(listener.ticks, std::vector<uint32_t>{7});
    delete record;
    EXPECT_EQ(m_dialog->OnFastTimer(key, 0), 1);
    EXPECT_EQ(m_dialog->OnFastTimer(0, 0), 1);
    EXPECT_EQ(listener.ticks, std::vector<uint32_t>{7});
}

TEST_F(FrameTest, TrayIconFrontEnds) {
    ASSERT_NE(m_dialog, nullptr);
    EXPECT_FALSE(m_dialog->IsTrayIconFlashing());
    EXPECT_EQ(m_dialog->OnSyetemTray(0, WM_MOUSEMOVE), 1);
    m_dialog->FlashTrayIcon(TRUE);  // no icon: nothing
    EXPECT_FALSE(m_dialog->IsTrayIconFlashing());

    m_dialog->SetTrayMenu(L"TrayMenu.xml");
    EXPECT_EQ(m_dialog->GetTrayMenu(), L"TrayMenu.xml");
    m_dialog->FlashTrayIcon(TRUE);
    EXPECT_TRUE(m_dialog->IsTrayIconFlashing());
    // A new menu makes a new icon, which does not blink.
    m_dialog->SetTrayMenu(L"Other.xml");
    EXPECT_FALSE(m_dialog->IsTrayIconFlashing());
}

}  // namespace
