// The dialog's frame services.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "facade_support.h"
#include "plat/gdi.h"
#include "plat/user.h"
#include "velourui/VelourButton.h"
#include "velourui/VelourHyperlink.h"
#include "velourui/VelourUIHelper.h"
#include "velourui/TimerListener.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourDialogServices.h"
#include "velourui/VelourImage.h"
#include "velourui/VelourUI.h"
#include "velourui/PaintHelper.h"
#include "velourui/ColorManager.h"
#include "velourui/FontManager.h"

namespace {

using facade_test::FacadeTest;
using facade_test::NewDialog;
using facade_test::Pump;
using UI::CRect;
using UI::CVelourView;
using UI::VelourUI;

// Opens protected state of CVelourDialog to the tests: the size of the dialog's shared-image set,
// the id of its image timer and its loading overlay. It adds no behaviour, so every dialog call
// below runs the library's own code.
class TestDialog : public UI::CVelourDialog {
public:
    size_t ImageCount() const { return m_setImage.size(); }
    // 0 means the dialog runs no image timer. TheMainDialogRunsTheImageTimer expects a nonzero id
    // only on the dialog that was set as main window before Create.
    UINT_PTR ImageTimerId() const { return m_nImageTimerId; }
    UI::CVelourLoadingLayout* Loading() const { return m_pLoadingLayout; }
};

// The click handlers take the clicked view as their LPARAM, and this packs a view pointer the same
// way for OnBtnClickedMax and OnBtnClickedRestore.
LPARAM Param(CVelourView* view) { return reinterpret_cast<LPARAM>(view); }

// Reads a file of the library's shipped resources from the source tree. Binary mode keeps bytes
// and line endings as they are for the copy the tests write into their temporary resource folder.
// A file that cannot be opened yields an empty string.
std::string Shipped(const std::string& relative) {
    std::ifstream in(std::string(VELOUR_SOURCE_DIR) + "/res/VelourUI/" + relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A transparent 32-bit surface to paint views on.
class Canvas {
public:
    // The bitmap is selected into a memory DC and the old object is kept, because a bitmap still
    // selected into a DC must not be deleted. The destructor selects the old object back, then
    // deletes the bitmap and then the DC, in that order.
    Canvas(int32_t w, int32_t h)
        : dc_(::CreateCompatibleDC(nullptr)), bitmap_(UI::CVelourUIHelper::CreateCompatibleBitmap(dc_, w, h)) {
        old_ = ::SelectObject(dc_, bitmap_);
    }
    ~Canvas() {
        ::SelectObject(dc_, old_);
        ::DeleteObject(bitmap_);
        ::DeleteDC(dc_);
    }
    HDC DC() const { return dc_; }
    // 0xAARRGGBB as stored.
    uint32_t At(int32_t x, int32_t y) const {
        // The pixels are fetched anew on every call. The offset is the row times the stride plus
        // four bytes per pixel: at x 5, y 2 with a stride of 1600 bytes it reads bytes 3220 to
        // 3223. There is no bounds check, so x and y must lie inside the canvas.
        plat::PixelBuffer p;
        plat::GetDCPixels(dc_, &p);
        return *reinterpret_cast<const uint32_t*>(p.bits + y * p.stride + x * 4);
    }

private:
    HDC dc_;
    HBITMAP bitmap_;
    HGDIOBJ old_;
};

// Makes a plain view under parent with the given id and image name; with the empty default image
// name the view has no image. The view is handed to the parent's constructor and is never deleted
// here.
CVelourView* Child(CVelourView* parent, int32_t id, const std::wstring& image = L"") {
    auto* view = new CVelourView(parent);
    view->SetId(id);
    view->SetImage(image);
    return view;
}

class FrameTest : public FacadeTest {
protected:
    // The zh-CN strings are the four tips the frame buttons switch between. With them the tests
    // can compare against "restore", "max", "pin" and "unpin". They are written before the dialog
    // is made.
    FrameTest() {
        Strings("zh-CN",
                "<S Id=\"IDS_RESTORE_TIPS\">restore</S><S Id=\"IDS_MAX_TIPS\">max</S>"
                "<S Id=\"IDS_TOP_MOST_TIPS\">pin</S><S Id=\"IDS_NO_TOP_MOST_TIPS\">unpin</S>");
        m_dialog = NewDialog<TestDialog>();
    }
    ~FrameTest() override {
        // Tests that let the window close set m_dialog to null. The IsWindow check skips a window
        // that is already gone, so DestroyWindow runs at most once per dialog.
        if (m_dialog != nullptr && ::IsWindow(m_dialog->GetHWND())) ::DestroyWindow(m_dialog->GetHWND());
    }
    TestDialog* m_dialog = nullptr;
};

TEST_F(FrameTest, OneButtonServesAsMaximizeAndRestore) {
    ASSERT_NE(m_dialog, nullptr);
    m_dialog->ShowWindow(SW_SHOW);
    CVelourView* button = Child(m_dialog, UI::ID_SYSBTN_MAX, L"Max2.png");
    // The click changes the button at once, before any message runs. The image name becomes the
    // restore picture with the same "2" suffix, the id becomes ID_SYSBTN_RESTORE and the tip
    // becomes the IDS_RESTORE_TIPS text.
    m_dialog->OnBtnClickedMax(0, UI::ID_SYSBTN_MAX, Param(button));
    EXPECT_EQ(button->GetImage(), L"Restore2.png");
    EXPECT_EQ(button->GetId(), static_cast<int32_t>(UI::ID_SYSBTN_RESTORE));
    EXPECT_EQ(button->GetTips(), L"restore");
    // IsZoomed is checked only after Pump has dispatched the messages the click left in the queue.
    Pump();
    EXPECT_TRUE(m_dialog->IsZoomed());

    m_dialog->OnBtnClickedRestore(0, UI::ID_SYSBTN_RESTORE, Param(button));
    Pump();
    EXPECT_FALSE(m_dialog->IsZoomed());
    // The size change switched the button back.
    EXPECT_EQ(button->GetImage(), L"Max2.png");
    EXPECT_EQ(button->GetId(), static_cast<int32_t>(UI::ID_SYSBTN_MAX));
    EXPECT_EQ(button->GetTips(), L"max");

    // Without the suffix the pair is Max.png and Restore.png, so the swap also works on the plain
    // names.
    button->SetImage(L"Max.png");
    m_dialog->OnBtnClickedMax(0, UI::ID_SYSBTN_MAX, Param(button));
    Pump();
    EXPECT_EQ(button->GetImage(), L"Restore.png");
    EXPECT_EQ(button->GetId(), static_cast<int32_t>(UI::ID_SYSBTN_RESTORE));
}

TEST_F(FrameTest, PinAndUnpin) {
    ASSERT_NE(m_dialog, nullptr);
    CVelourView* pin = Child(m_dialog, UI::ID_SYSBTN_TOPMOST, L"TopMost.png");
    // No view is passed in the LPARAM. The test expects the handler to find the pin button by its
    // id ID_SYSBTN_TOPMOST and to switch its id, image and tip together with the window's
    // WS_EX_TOPMOST style.
    m_dialog->OnBtnClickedTopMost(0, UI::ID_SYSBTN_TOPMOST, 0);
    EXPECT_TRUE(m_dialog->GetStyleEx() & WS_EX_TOPMOST);
    EXPECT_EQ(pin->GetId(), static_cast<int32_t>(UI::ID_SYSBTN_NOTOPMOST));
    EXPECT_EQ(pin->GetImage(), L"NoTopMost.png");
    EXPECT_EQ(pin->GetTips(), L"unpin");
    // The button now carries ID_SYSBTN_NOTOPMOST, and the unpin handler switches the style and all
    // three button values back.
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

    // The window is restored first, so the second click starts from a normal, visible window.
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
    // The close request is not carried out inside the handler; the window is destroyed only when
    // Pump runs.
    m_dialog->OnBtnClickedClose(0, UI::ID_SYSBTN_CLOSE, 0);
    EXPECT_TRUE(::IsWindow(hwnd));  // posted, not at once
    Pump();
    EXPECT_FALSE(::IsWindow(hwnd));
    // Setting the pointer to null keeps the fixture destructor from touching the deleted object.
    m_dialog = nullptr;  // a modeless dialog deletes itself
}

TEST_F(FrameTest, CaptionIsMadeOnceDisabledAndThenUpdated) {
    ASSERT_NE(m_dialog, nullptr);
    // The first call sets the window text and makes the caption child with id ID_TITLE_CAPTION.
    // The child is disabled, sits at top 0 and 10 from the left, and is as tall as the title bar.
    m_dialog->SetTitleCaption(L"Hello");
    EXPECT_EQ(::GetWindowText(m_dialog->GetHWND()), L"Hello");
    CVelourView* caption = m_dialog->GetChildById(UI::ID_TITLE_CAPTION);
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->GetText(), L"Hello");
    EXPECT_EQ(caption->GetState(), UI::ViewState::Disabled);
    EXPECT_EQ(caption->GetLayoutAlignParentTop(), 0);
    EXPECT_EQ(caption->GetLayoutAlignParentLeft(), 10);
    EXPECT_EQ(caption->GetLayoutHeight(), m_dialog->GetTitleHeight());

    // A second call reuses that child: the same pointer gets the new text, the dialog still has a
    // single child, and the window text follows.
    m_dialog->SetTitleCaption(L"Again");
    EXPECT_EQ(m_dialog->GetChildById(UI::ID_TITLE_CAPTION), caption);
    EXPECT_EQ(caption->GetText(), L"Again");
    EXPECT_EQ(m_dialog->GetAllChild().size(), 1u);
    EXPECT_EQ(::GetWindowText(m_dialog->GetHWND()), L"Again");
}

TEST_F(FrameTest, CenteredCaptionFollowsTheConfiguration) {
    // SysConfig rewrites config.xml and deletes the config manager, so the alignment is read
    // afresh. It runs before SetTitleCaption, which places the caption.
    SysConfig("<DialogCaptionAlignment>Center</DialogCaptionAlignment>");
    ASSERT_NE(m_dialog, nullptr);
    m_dialog->SetTitleCaption(L"Hello");
    CVelourView* caption = m_dialog->GetChildById(UI::ID_TITLE_CAPTION);
    ASSERT_NE(caption, nullptr);
    const UI::LayoutRelative rules = caption->GetLayoutRelative();
    // Centre alignment replaces the left rule with a horizontal-centre rule rather than adding one
    // beside it.
    EXPECT_EQ(rules.count(UI::RelativeRuleType::AlignParentHorizontalCenter), 1u);
    EXPECT_EQ(rules.count(UI::RelativeRuleType::AlignParentLeft), 0u);
}

TEST_F(FrameTest, LoadingOverlayBelowTheTitleOrAtAFixedRect) {
    ASSERT_NE(m_dialog, nullptr);
    m_dialog->SetRect(CRect(0, 0, 400, 300));
    // An empty rect means no fixed place. The overlay's top lies one title height below the client
    // top and its bottom on the client bottom, so the title bar stays uncovered.
    m_dialog->ShowLoading(L"Please wait", CRect());
    UI::CVelourLoadingLayout* overlay = m_dialog->Loading();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->GetParent(), m_dialog);
    EXPECT_EQ(overlay->GetLayoutAlignParentTop(), m_dialog->GetTitleHeight());
    EXPECT_EQ(overlay->GetRect().top - m_dialog->GetClientRect().top, m_dialog->GetTitleHeight());
    EXPECT_EQ(overlay->GetRect().bottom, m_dialog->GetClientRect().bottom);

    // One overlay at a time.
    m_dialog->ShowLoading(L"Again", CRect(1, 2, 3, 4));
    // The second call, even with a rect, leaves the first overlay in place.
    EXPECT_EQ(m_dialog->Loading(), overlay);
    m_dialog->HideLoading();
    EXPECT_EQ(m_dialog->Loading(), nullptr);
    // HideLoading removes the overlay from the dialog's children as well as forgetting it.
    EXPECT_TRUE(m_dialog->GetAllChild().empty());
    m_dialog->HideLoading();  // nothing shown: nothing happens

    const CRect fixed(20, 40, 120, 90);
    // A non-empty rect pins the overlay there in dialog coordinates. The empty text is accepted.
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
    // DeleteAllChild deletes the overlay through the view tree. The dialog is expected to drop its
    // pointer, so neither HideLoading nor the next layout pass reaches the deleted overlay.
    m_dialog->DeleteAllChild();
    m_dialog->HideLoading();  // must not touch the deleted overlay
    m_dialog->SetRect(CRect(0, 0, 100, 100));
    // After the tree is gone, a new overlay can still be shown.
    m_dialog->ShowLoading(L"y", CRect());
    EXPECT_NE(m_dialog->Loading(), nullptr);
}

// The caption is a link in the caption font and colour: measured to its
// text and drawn.
TEST_F(FrameTest, TheCaptionDrawsItsTextInTheCaptionColour) {
    ASSERT_NE(m_dialog, nullptr);
    // The caption colour is set to pure blue and the font file is copied from the shipped
    // resources. Releasing both managers makes them load these files on their next use.
    velour_test::WriteFile(m_res.Library("value\\color.xml"),
                           "<C><C Id=\"ID_COLOR_CAPTION\">0,0,255</C></C>");
    velour_test::WriteFile(m_res.Library("value\\font.xml"), Shipped("value/font.xml"));
    UI::CColorManager::ReleaseInstance();
    UI::CFontManager::ReleaseInstance();
    m_dialog->SetTitleCaption(L"Hello");
    // The caption must be a CVelourHyperlink for its font style and colour to be read. The colour
    // is kept as its id, not as a value.
    auto* caption = dynamic_cast<UI::CVelourHyperlink*>(m_dialog->GetChildById(UI::ID_TITLE_CAPTION));
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->GetFontStyle(), VelourUI::GetDialogCaptionFontStyle());
    EXPECT_EQ(caption->GetFontColor(), L"ID_COLOR_CAPTION");
    m_dialog->SetRect(CRect(0, 0, 400, 300));
    const CRect rect = caption->GetRect();
    // Once the dialog is laid out, the caption is sized to its text: wider than 10 pixels but
    // narrower than 200 in a 400-pixel dialog.
    EXPECT_GT(rect.Width(), 10);
    EXPECT_LT(rect.Width(), 200);  // its text's width, not the dialog's
    Canvas canvas(400, 300);
    caption->DrawForeground(canvas.DC());
    int blue = 0, outside = 0;
    for (int32_t y = 0; y < 300; ++y)
        for (int32_t x = 0; x < 400; ++x) {
            const uint32_t p = canvas.At(x, y);
            // Pixels still at alpha 0 were not painted and are skipped.
            if ((p >> 24) == 0) continue;
            if (!rect.PtInRect(UI::CPoint(x, y))) ++outside;
            // Blue means a blue byte above 0x80 and a red byte below 0x40: an opaque 0xFF0000FF
            // counts, 0xFFFF00FF does not.
            if ((p & 0xFF) > 0x80 && ((p >> 16) & 0xFF) < 0x40) ++blue;
        }
    EXPECT_GT(blue, 10);
    EXPECT_EQ(outside, 0);
    // The managers are released again so the written colour and font files do not carry into later
    // tests.
    UI::CColorManager::ReleaseInstance();
    UI::CFontManager::ReleaseInstance();
}

// The overlay covers the client area but the button, whose own loading
// state follows the overlay.
TEST_F(FrameTest, ALoadingOverlayCoversARealButton) {
    ASSERT_NE(m_dialog, nullptr);
    velour_test::WriteFile(m_res.Library("layout\\ButtonLoadingLayout.xml"), Shipped("layout/ButtonLoadingLayout.xml"));
    // This veil colour is read back below as the stored pixel 0xFFFF0000.
    velour_test::WriteFile(m_res.Library("value\\color.xml"), "<C><C Id=\"ID_COLOR_LOADING_BKG\">255,255,0,0</C></C>");
    UI::CColorManager::ReleaseInstance();
    // The button is placed by layout rules, 80 by 30 at 100,150 from the parent's left and top. It
    // gets a non-empty rect only once SetRect on the dialog lays it out.
    auto* button = new UI::CVelourButton(m_dialog);
    button->SetId(7);
    button->SetLayoutWidth(80);
    button->SetLayoutHeight(30);
    button->SetLayoutAlignParentLeft(100);
    button->SetLayoutAlignParentTop(150);
    m_dialog->SetRect(CRect(0, 0, 400, 300));
    const CRect place = button->GetRect();
    ASSERT_FALSE(place.IsRectEmpty());

    // Given a CVelourButton, the overlay records the button and puts it in its loading state. It
    // also keeps a child with id VELOUR_CHILD_ID_BASE over the button's rect, where the veil
    // leaves the button showing.
    m_dialog->ShowLoading(button, CRect());
    UI::CVelourLoadingLayout* overlay = m_dialog->Loading();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->GetButton(), button);
    EXPECT_TRUE(button->IsShowLoading());
    CVelourView* spot = overlay->GetChildById(UI::VELOUR_CHILD_ID_BASE);
    ASSERT_NE(spot, nullptr);
    EXPECT_EQ(spot->GetRect(), place);

    // Over what the dialog painted (green), the veil is red but at the button.
    Canvas canvas(400, 300);
    // Opaque green stands for what the dialog painted before the overlay.
    UI::CPaintHelper::FillRect(canvas.DC(), CRect(0, 0, 400, 300), plat::Color(255, 0, 255, 0));
    overlay->DrawForeground(canvas.DC());
    const CRect veil = overlay->GetRect();
    EXPECT_EQ(canvas.At(veil.left + 5, veil.top + 5), 0xFFFF0000u);
    // Rects exclude their right and bottom edges. So place.left - 1 and place.right are the
    // columns just outside the button on either side, and both must be veiled.
    EXPECT_EQ(canvas.At(place.left - 1, place.top + 5), 0xFFFF0000u);
    EXPECT_EQ(canvas.At(place.right, place.bottom - 5), 0xFFFF0000u);
    EXPECT_EQ(canvas.At(place.left + 5, place.top + 5), 0xFF00FF00u);  // the button shows through
    // place.right - 1, place.bottom - 1 is the button's last pixel inside, which must still be
    // green.
    EXPECT_EQ(canvas.At(place.right - 1, place.bottom - 1), 0xFF00FF00u);

    m_dialog->HideLoading();
    // Hiding the overlay ends the button's loading state too.
    EXPECT_FALSE(button->IsShowLoading());
    EXPECT_EQ(m_dialog->Loading(), nullptr);
    UI::CColorManager::ReleaseInstance();
}

TEST_F(FrameTest, NoButtonOverlayForAViewThatIsNoButton) {
    ASSERT_NE(m_dialog, nullptr);
    CVelourView* view = Child(m_dialog, 5);
    // A view that is no CVelourButton gets no overlay at all.
    m_dialog->ShowLoading(view, CRect());
    EXPECT_EQ(m_dialog->Loading(), nullptr);
}

// Minimal image holder: it is always visible and its redraw does nothing. The tests use the
// holders' addresses to count who holds a shared image.
class Observer : public UI::CImageObject {
public:
    BOOL IsImageVisible() override { return TRUE; }
    void RedrawImageObject() override {}
};

TEST_F(FrameTest, SharedImagesAreMatchedByPathAndSize) {
    ASSERT_NE(m_dialog, nullptr);
    Observer a, b, c;
    // A path in the temporary folder that the test never writes.
    const std::wstring path = velour_test::W(m_tmp / "none.gif");
    UI::CVelourImage* first = m_dialog->LoadImageW(path, UI::CSize(16, 16), &a, TRUE);
    // The same path and size with sharing on returns the first image and adds b as its second
    // holder.
    EXPECT_EQ(m_dialog->LoadImageW(path, UI::CSize(16, 16), &b, TRUE), first);
    // Only the size differs, so this is a separate image: 16 by 16 and 32 by 32 are kept apart.
    UI::CVelourImage* other = m_dialog->LoadImageW(path, UI::CSize(32, 32), &c, TRUE);
    EXPECT_NE(other, first);
    // Not shared: always a new image.
    UI::CVelourImage* own = m_dialog->LoadImageW(path, UI::CSize(16, 16), &c, FALSE);
    EXPECT_NE(own, first);
    EXPECT_EQ(m_dialog->ImageCount(), 3u);
    EXPECT_EQ(first->GetObjectCount(), 2);

    m_dialog->ReleaseImage(first, &a);
    EXPECT_EQ(m_dialog->ImageCount(), 3u);  // b still shows it
    // When the last holder is gone, the image leaves the dialog's set.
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
    // The fixture's Reset clears the main window again.
    VelourUI::SetMainWnd(m_dialog);
    Observer a;
    // With a main window set, the shared image goes into the main dialog's set, not the
    // secondary's. Releasing it through the secondary removes it there.
    UI::CVelourImage* image = secondary->LoadImageW(L"x.png", UI::CSize(), &a, TRUE);
    EXPECT_EQ(secondary->ImageCount(), 0u);
    EXPECT_EQ(m_dialog->ImageCount(), 1u);
    secondary->ReleaseImage(image, &a);
    EXPECT_EQ(m_dialog->ImageCount(), 0u);
    ::DestroyWindow(secondary->GetHWND());
}

TEST_F(FacadeTest, TheMainDialogRunsTheImageTimer) {
    // This is a FacadeTest, not a FrameTest, because the main window must be set before Create,
    // and NewDialog would create the dialog first.
    auto* main = new TestDialog();
    VelourUI::SetMainWnd(main);
    // The class is registered by hand because Create is called here without NewDialog.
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
    // Records each timer id in the order of the calls.
    void HandleTimer(uint32_t id) override { ticks.push_back(id); }
    std::vector<uint32_t> ticks;
};

TEST_F(FrameTest, FastTimerTicksReachOnlyLiveRecords) {
    ASSERT_NE(m_dialog, nullptr);
    TickListener listener;
    // The record pairs id 7 with the listener. Its key is what the fast-timer message carries.
    auto* record = new UI::CTimerRecord(7, &listener);
    const uint32_t key = record->GetKey();
    // The key of a live record makes the dialog call HandleTimer with the record's id 7, and the
    // handler answers 1.
    EXPECT_EQ(m_dialog->OnFastTimer(key, 0), 1);
    EXPECT_EQ(listener.ticks, std::vector<uint32_t>{7});
    delete record;
    // After the record is deleted, its old key reaches no listener, and neither does key 0. The
    // answer is 1 in both cases.
    EXPECT_EQ(m_dialog->OnFastTimer(key, 0), 1);
    EXPECT_EQ(m_dialog->OnFastTimer(0, 0), 1);
    EXPECT_EQ(listener.ticks, std::vector<uint32_t>{7});
}

TEST_F(FrameTest, TrayIconFrontEnds) {
    ASSERT_NE(m_dialog, nullptr);
    EXPECT_FALSE(m_dialog->IsTrayIconFlashing());
    // Mouse movement over the tray is answered with 1 even without an icon.
    EXPECT_EQ(m_dialog->OnSyetemTray(0, WM_MOUSEMOVE), 1);
    m_dialog->FlashTrayIcon(TRUE);  // no icon: nothing
    EXPECT_FALSE(m_dialog->IsTrayIconFlashing());

    // Setting a tray menu makes the icon, so flashing can now start.
    m_dialog->SetTrayMenu(L"TrayMenu.xml");
    EXPECT_EQ(m_dialog->GetTrayMenu(), L"TrayMenu.xml");
    m_dialog->FlashTrayIcon(TRUE);
    EXPECT_TRUE(m_dialog->IsTrayIconFlashing());
    // A new menu makes a new icon, which does not blink.
    m_dialog->SetTrayMenu(L"Other.xml");
    EXPECT_FALSE(m_dialog->IsTrayIconFlashing());
}

}  // namespace
