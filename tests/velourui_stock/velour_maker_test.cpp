// The velour maker: the composite with its fades, the wheel's zoom, dragging
// the frame with its toolbar, and the velour it saves.
#include "stock_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "image_fixture.h"
#include "plat/image.h"
#include "velourui/ColorManager.h"
#include "velourui/VelourMakeDialog.h"
#include "velourui/VelourManager.h"
#include "velourui/VelourUI.h"
#include "velourui/VelourUIHelper.h"

namespace stock_test {
namespace {

namespace fs = std::filesystem;
using UI::CVelourMakeDialog;
using velour_test::W;

// These are opaque colours; the first argument is alpha, as in the At helper below, which always
// passes 255.
const plat::Color kMakerRed(255, 255, 0, 0);
const plat::Color kMakerBlue(255, 0, 0, 255);

// Equal but for the rounding of a gradient's last step.
bool Near(const plat::Color& a, const plat::Color& b) {
    // A margin of two per channel absorbs a gradient's rounding; alpha is not compared.
    return std::abs(a.GetR() - b.GetR()) <= 2 && std::abs(a.GetG() - b.GetG()) <= 2 && std::abs(a.GetB() - b.GetB()) <= 2;
}

// With the error_code form, a missing folder gives an iterator equal to the end, so the count is 0
// rather than an exception.
size_t FilesIn(const fs::path& dir) {
    std::error_code ec;
    size_t n = 0;
    for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); ++it)
        if (it->is_regular_file()) ++n;
    return n;
}

class VelourMakerTest : public StockTest {
protected:
    // The shipped res/VelourUI is linked into the temporary folder so the maker finds its layouts
    // there, and resources are then reloaded from it.
    VelourMakerTest() {
        const fs::path library = m_tmp.Path() / "res/VelourUI";
        fs::remove_all(library);
        fs::create_directory_symlink(std::string(VELOUR_SOURCE_DIR) + "/res/VelourUI", library);
        ReloadResources();
        fs::create_directories(m_tmp.Path() / "velour");
        fs::create_directories(m_tmp.Path() / "mine");
        // The manager singleton is released before the root is set and the user velours are
        // loaded. Each test therefore works with a manager over its own empty velour and mine
        // folders.
        UI::CVelourManager::ReleaseInstance();
        UI::CVelourManager::SetVelourRoot(W(m_tmp.Path() / "velour"));
        UI::CVelourManager::GetInstance()->LoadUserVelours(W(m_tmp.Path() / "mine"));
    }
    ~VelourMakerTest() override {
        // The idle hook is cleared first, because a hook left over from RunModal refers to a maker
        // that no longer exists.
        plat::headless::SetIdleHook(nullptr);
        UI::CVelourManager::ReleaseInstance();
        UI::CVelourManager::SetVelourRoot(L"");
    }
    // A maker made a window of (no modal loop).
    CVelourMakeDialog* Open(plat::Image* picture) {
        // The maker is made as a popup without an owner or a modal loop. On failure the object is
        // deleted here; otherwise the test ends it with DestroyWindow.
        auto* maker = new CVelourMakeDialog(picture);
        if (!maker->Create(HWND(), WS_POPUP)) {
            delete maker;
            return nullptr;
        }
        Pump();
        return maker;
    }
    // Runs the maker modally; once it is up, runs one step at each idle
    // moment (so that each step sees what the input before it did), then
    // closes it if the steps did not end it.
    int RunModal(CVelourMakeDialog& maker, std::vector<std::function<void()>> steps) {
        // next counts the steps run. The hook waits until the window exists and its init is done,
        // runs one step per idle call, and posts one WM_CLOSE when next equals the step count.
        // After that next exceeds the count, so no second close is posted. With two steps, idle
        // calls 1 and 2 run them and idle call 3 posts the close.
        size_t next = 0;
        plat::headless::SetIdleHook([&] {
            if (!maker.GetHWND() || !maker.IsInitDialogFinish()) return;
            if (next < steps.size())
                steps[next++]();
            else if (next++ == steps.size())
                ::PostMessage(maker.GetHWND(), WM_CLOSE, 0, 0);
        });
        // Save tests expect 1, from the button with id 1, and cancel tests expect 2.
        const int code = maker.DoModal(HWND());
        // The hook captures maker, next and steps by reference, so it must not outlive this call.
        plat::headless::SetIdleHook(nullptr);
        return code;
    }
    static void ClickChild(UI::CVelourDialog* dialog, int32_t id) {
        UI::CVelourView* view = dialog->GetChildById(id);
        if (view == nullptr) {
            ADD_FAILURE() << "no child " << id;
            return;
        }
        // The view's rectangle is used directly as click coordinates. The maker's window fills the
        // screen from (0, 0), as the composite test checks.
        const UI::CRect r = view->GetRect();
        plat::headless::Click(plat::headless::Button::Left, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    static plat::Color At(HDC dc, int32_t x, int32_t y) {
        // GetPixel gives a COLORREF, which is turned into an opaque plat::Color so it compares
        // with kMakerRed and kMakerBlue.
        const COLORREF c = ::GetPixel(dc, x, y);
        return plat::Color(255, GetRValue(c), GetGValue(c), GetBValue(c));
    }
    fs::path Mine() const { return m_tmp.Path() / "mine"; }
};

TEST_F(VelourMakerTest, CompositeHasThePictureTheFadesAndTheAverageColour) {
    struct Case {
        int32_t w, h, fadeX, fadeY;
    };
    // The expected starts fit a fade of min(256, half the shown size) pixels that ends where the
    // shown picture ends, with the shown size capped at 1920 by 1080. So 1000 gives 1000 - 256 =
    // 744, 400 gives 400 - 200 = 200, 3000 gives 1920 - 256 = 1664 and 2000 gives 1080 - 256 =
    // 824.
    const Case cases[] = {{1000, 800, 744, 544}, {400, 300, 200, 150}, {3000, 2000, 1664, 824}};
    for (const Case& c : cases) {
        // Red covers x from 0 to w/2 and blue from w/2 to w, so the average is neither colour.
        std::unique_ptr<plat::Image> picture(velour_test::Bands(c.w, c.h, {c.w / 2, c.w}, {kMakerRed, kMakerBlue}));
        CVelourMakeDialog* maker = Open(picture.get());
        ASSERT_NE(maker, nullptr);
        // In every case the maker window covers the whole 1920 by 1080 screen, whatever the
        // picture's size.
        EXPECT_EQ(UI::CRect(WindowRect(maker->GetHWND())), UI::CRect(0, 0, 1920, 1080));
        EXPECT_EQ(maker->GetFadeX(), c.fadeX) << c.w;
        EXPECT_EQ(maker->GetFadeY(), c.fadeY) << c.w;
        const plat::Color average = maker->GetVelour().Color;
        EXPECT_EQ(average, UI::CVelourUIHelper::GetColorFromBitmap(picture.get()));
        EXPECT_FALSE(average == kMakerRed);
        HDC dc = maker->GetCompositeDC();
        ASSERT_NE(dc, nullptr);
        EXPECT_EQ(At(dc, 5, 5), kMakerRed) << c.w;
        // Only the 1000 and 400 cases leave room beyond the picture. Both are also shorter than
        // 1080, so the bottom sample at y 1075 lies past the picture too.
        if (c.w < 1920) {
            // Beyond the picture only its average colour; the fades end in it.
            EXPECT_TRUE(Near(At(dc, 1915, 5), average)) << c.w;
            EXPECT_TRUE(Near(At(dc, c.w - 1, 5), average)) << c.w;
            EXPECT_TRUE(Near(At(dc, 5, 1075), average)) << c.w;
        }
        // Halfway through the right fade the blue is mixed with the average.
        const plat::Color mid = At(dc, c.fadeX + (std::min(c.w, 1920) - c.fadeX) / 2, 5);
        EXPECT_FALSE(mid == kMakerBlue) << c.w;
        EXPECT_FALSE(mid == average) << c.w;
        ::DestroyWindow(maker->GetHWND());
        Pump();
    }
}

TEST_F(VelourMakerTest, PaletteShowsThePictureWhileOpenAndComesBack) {
    // The palette takes its colours from the picture while the maker is open and gets its old
    // colours back once the maker's window is destroyed.
    const plat::Color before = UI::CColorManager::GetInstance()->GetColor(L"ID_COLOR_DEFAULT3");
    std::unique_ptr<plat::Image> picture(velour_test::Bands(100, 100, {100}, {plat::Color(255, 10, 200, 30)}));
    CVelourMakeDialog* maker = Open(picture.get());
    ASSERT_NE(maker, nullptr);
    EXPECT_FALSE(UI::CColorManager::GetInstance()->GetColor(L"ID_COLOR_DEFAULT3") == before);
    ::DestroyWindow(maker->GetHWND());
    Pump();
    EXPECT_EQ(UI::CColorManager::GetInstance()->GetColor(L"ID_COLOR_DEFAULT3"), before);
}

TEST_F(VelourMakerTest, WheelZoomsByFivePercentWithinItsLimits) {
    std::unique_ptr<plat::Image> picture(velour_test::Bands(2000, 20, {2000}, {kMakerRed}));
    CVelourMakeDialog* maker = Open(picture.get());
    ASSERT_NE(maker, nullptr);
    // handled is passed by reference to OnMouseWheel, and its value is not checked here.
    BOOL handled = TRUE;
    const auto wheel = [&](int16_t delta) { maker->OnMouseWheel(0, static_cast<uint16_t>(delta), UI::CPoint(), handled); };
    // Away from the user makes the picture smaller; a delta of 30 is a notch.
    plat::headless::MouseWheel(120, 500, 500);
    // One notch away from the user takes the zoom from 100 to 95.
    Pump();
    EXPECT_EQ(maker->GetZoom(), 95);
    wheel(30);
    EXPECT_EQ(maker->GetZoom(), 90);
    // One notch towards the user goes back up by 5.
    wheel(-120);
    EXPECT_EQ(maker->GetZoom(), 95);
    ASSERT_NE(maker->GetScaledPicture(), nullptr);
    // 2000 at 95 % is 1900.
    EXPECT_EQ(maker->GetScaledPicture()->GetWidth(), 1900);
    // From 95, seventeen steps of 5 reach 10, the lowest zoom, and one more notch leaves it there.
    wheel(120 * 17);
    EXPECT_EQ(maker->GetZoom(), 10);
    wheel(120);
    EXPECT_EQ(maker->GetZoom(), 10);
    // 815 % makes 16300 pixels; 820 % would ask for more than the maker
    // ever allocates and is refused, keeping the picture shown.
    wheel(static_cast<int16_t>(-120 * 161));
    // From 10, 161 steps of 5 give 10 + 805 = 815, and -120 * 161 = -19320 still fits an int16_t.
    // At 815 % the 2000-pixel picture is 16300 pixels wide.
    EXPECT_EQ(maker->GetZoom(), 815);
    wheel(-120);
    EXPECT_EQ(maker->GetZoom(), 815);
    EXPECT_EQ(maker->GetScaledPicture()->GetWidth(), 16300);
    ::DestroyWindow(maker->GetHWND());
    Pump();
}

TEST_F(VelourMakerTest, FrameDragsInsideTheScreenAndTheToolbarChangesSides) {
    // A main window is needed so the frame has its pixels to show over the picture.
    ASSERT_NE(MainDialog(100, 100, 400, 300), nullptr);
    std::unique_ptr<plat::Image> picture(velour_test::Bands(800, 600, {800}, {kMakerBlue}));
    CVelourMakeDialog* maker = Open(picture.get());
    ASSERT_NE(maker, nullptr);
    UI::CVelourMakeCtrl* frame = maker->GetFrame();
    ASSERT_NE(frame, nullptr);
    const UI::CRect preview = maker->GetPreviewRect();
    // The frame starts at the top left with the preview's size.
    EXPECT_EQ(frame->GetRect(), UI::CRect(0, 0, preview.Width(), preview.Height()));
    // The toolbar is found as the parent of the child with id 1, the button the save tests click.
    auto* toolbar = dynamic_cast<UI::CVelourMakeToolbar*>(maker->GetChildById(1)->GetParent());
    ASSERT_NE(toolbar, nullptr);
    // The mask is 10 while the toolbar is on the frame's right and 5 once it moves to the left.
    EXPECT_EQ(toolbar->GetCornerMask(), 10);
    EXPECT_EQ(toolbar->GetRect().left, preview.Width());
    EXPECT_EQ(toolbar->GetRect().Width(), 250);
    // The toolbar is vertically centred on the frame for a height of 125.
    EXPECT_EQ(toolbar->GetRect().top, (preview.Height() - 125) / 2);

    // Drag by (300, 200) with injected input.
    plat::headless::MouseButton(plat::headless::Button::Left, true, 50, 50);
    Pump();
    plat::headless::MouseMove(350, 250);
    Pump();
    // Pressed at (50, 50) and moved to (350, 250), the frame moves by the same (300, 200).
    EXPECT_EQ(frame->GetRect().TopLeft(), UI::CPoint(300, 200));
    // Far past the right and bottom edges: stopped at them.
    plat::headless::MouseMove(5000, 5000);
    Pump();
    // The frame is stopped at the screen's right and bottom edges and keeps its size.
    EXPECT_EQ(frame->GetRect().right, 1920);
    EXPECT_EQ(frame->GetRect().bottom, 1080);
    EXPECT_EQ(frame->GetRect().Width(), preview.Width());
    EXPECT_EQ(toolbar->GetCornerMask(), 5);
    // With no room left on the right, the toolbar sits against the frame's left edge.
    EXPECT_EQ(toolbar->GetRect().right, frame->GetRect().left);
    plat::headless::MouseButton(plat::headless::Button::Left, false, 5000, 5000);
    Pump();
    // Released: moving no longer drags.
    const UI::CRect left = frame->GetRect();
    plat::headless::MouseMove(100, 100);
    Pump();
    EXPECT_EQ(frame->GetRect(), left);

    // The frame shows the main window's pixels over the picture.
    const plat::Color inside = At(maker->GetPreviewDC(), preview.Width() / 2, preview.Height() / 2);
    // The main window's pixels replace the blue picture at the preview's centre.
    EXPECT_FALSE(inside == kMakerBlue);
    ::DestroyWindow(maker->GetHWND());
    Pump();
}

TEST_F(VelourMakerTest, ThumbnailIsTakenInTheFramesProportions) {
    struct Case {
        int32_t frameW, frameH, screenH;
        UI::CSize source;
    };
    // Frame sizes include the shadow the preview adds around the client area.
    const Case cases[] = {{1000, 600, 1080, UI::CSize(1000, 918)}, {1000, 600, 900, UI::CSize(653, 600)}};
    for (const Case& c : cases) {
        plat::headless::SetMonitors({{RECT{0, 0, 1920, c.screenH}, RECT{0, 0, 1920, c.screenH - 40}}});
        const UI::CPatch shadow = UI::VelourUI::GetDialogShadowPatch();
        // The dialog's client size is the frame size minus the shadow patch on each side, so the
        // preview comes out frameW wide, as the next assertion checks.
        ASSERT_NE(MainDialog(0, 0, c.frameW - shadow.left - shadow.right, c.frameH - shadow.top - shadow.bottom), nullptr);
        std::unique_ptr<plat::Image> picture(velour_test::Bands(500, 500, {500}, {kMakerRed}));
        CVelourMakeDialog* maker = Open(picture.get());
        ASSERT_NE(maker, nullptr);
        ASSERT_EQ(maker->GetPreviewRect().Width(), c.frameW);
        // Both expected sources have the 122:112 proportion of a saved thumb. 1000 * 112 / 122
        // gives 918, and 600 * 122 / 112 gives 653 once the fraction is dropped.
        EXPECT_EQ(maker->GetThumbSourceSize(), c.source) << c.screenH;
        ::DestroyWindow(maker->GetHWND());
        // The main window is cleared before the next case makes its own.
        UI::VelourUI::SetMainWnd(nullptr);
        Pump();
    }
}

TEST_F(VelourMakerTest, SaveWritesTheVelourAndEndsWithOne) {
    ASSERT_NE(MainDialog(100, 100, 400, 300), nullptr);
    std::unique_ptr<plat::Image> picture(velour_test::Bands(600, 400, {300, 600}, {kMakerRed, kMakerBlue}));
    std::wstring names[2];
    for (std::wstring& name : names) {
        CVelourMakeDialog maker(picture.get());
        BOOL handled = TRUE;
        // The first step zooms in 20 notches, from 100 to 200 %, then drags from (20, 20) to (140,
        // 90). The second step clicks the button with id 1, which ends the run with code 1.
        const int code = RunModal(maker, {[&] {
                                              maker.OnMouseWheel(0, static_cast<uint16_t>(-120 * 20), UI::CPoint(),
                                                                 handled);
                                              plat::headless::MouseButton(plat::headless::Button::Left, true, 20, 20);
                                              plat::headless::MouseMove(140, 90);
                                              plat::headless::MouseButton(plat::headless::Button::Left, false, 140, 90);
                                          },
                                          [&maker] { ClickChild(&maker, 1); }});
        ASSERT_EQ(code, 1);
        const UI::CVelour velour = maker.GetVelour();
        name = velour.Name;
        // Names are 32 characters long and differ between the two saves, so the second save does
        // not overwrite the first.
        ASSERT_EQ(name.size(), 32u);
        // This is the drag's offset, (140 - 20, 90 - 20).
        EXPECT_EQ(velour.Start, UI::CPoint(120, 70));
        EXPECT_EQ(velour.Color, UI::CVelourUIHelper::GetColorFromBitmap(picture.get()));
        const fs::path folder = Mine() / plat::WideToUtf8(name);
        // The names the velour manager reads.
        auto theme = plat::Image::FromFile(W(folder / "theme.png"));
        auto thumb = plat::Image::FromFile(W(folder / "thumb.png"));
        ASSERT_EQ(theme->GetLastStatus(), plat::Status::Ok);
        ASSERT_EQ(thumb->GetLastStatus(), plat::Status::Ok);
        // The zoomed picture without fades: 200 %.
        EXPECT_EQ(theme->GetWidth(), 1200);
        EXPECT_EQ(theme->GetHeight(), 800);
        EXPECT_EQ(theme->GetPixel(1199, 10), kMakerBlue);
        // The thumb is 122 by 112 and starts with the picture's red left half.
        EXPECT_EQ(thumb->GetWidth(), 122);
        EXPECT_EQ(thumb->GetHeight(), 112);
        EXPECT_EQ(thumb->GetPixel(2, 2), kMakerRed);
        EXPECT_EQ(FilesIn(folder), 2u) << "no temporary file is left";
    }
    EXPECT_NE(names[0], names[1]);
}

TEST_F(VelourMakerTest, CancelAndFailedSavesLeaveNothing) {
    std::unique_ptr<plat::Image> picture(velour_test::Bands(300, 200, {300}, {kMakerRed}));
    {
        CVelourMakeDialog maker(picture.get());
        // Id 2 cancels: the code is 2, the velour has no name and no file is written.
        EXPECT_EQ(RunModal(maker, {[&maker] { ClickChild(&maker, 2); }}), 2);
        EXPECT_TRUE(maker.GetVelour().Name.empty());
    }
    EXPECT_EQ(FilesIn(Mine()), 0u);

    // A velour folder that cannot be written: the maker stays open, says so,
    // and makes nothing.
    fs::remove_all(Mine());
    // A file takes the place of the mine folder, so no velour folder can be made in it.
    velour_test::WriteFile(Mine(), "a file, not a folder");
    CVelourMakeDialog maker(picture.get());
    std::wstring shown;
    BOOL stillOpen = FALSE;
    const int code = RunModal(maker, {[&maker] { ClickChild(&maker, 1); },
                                      [&] {
                                          // The second step runs after the failed save. The window
                                          // must still exist and child 100001 must show the save
                                          // failure string; the step then cancels with id 2.
                                          stillOpen = ::IsWindow(maker.GetHWND());
                                          if (UI::CVelourView* text = maker.GetChildById(100001))
                                              shown = text->GetText();
                                          ClickChild(&maker, 2);
                                      }});
    EXPECT_EQ(code, 2);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(shown, UI::VelourUI::GetString(L"IDS_VELOUR_SAVE_FAIL"));
    EXPECT_TRUE(maker.GetVelour().Name.empty());
    EXPECT_TRUE(fs::is_regular_file(Mine()));
}

TEST_F(VelourMakerTest, PictureThatCannotBeZoomedLeavesAnEmptyMakerThatSavesNothing) {
    // 20000 pixels wide at 100 % is past what the maker allocates.
    std::unique_ptr<plat::Image> picture(velour_test::Bands(20000, 2, {20000}, {kMakerRed}));
    // The picture itself loads; only zooming it to 100 % fails. The maker therefore has no scaled
    // picture, and both clicks leave no file.
    ASSERT_EQ(picture->GetLastStatus(), plat::Status::Ok);
    CVelourMakeDialog maker(picture.get());
    const int code = RunModal(maker, {[&maker] { ClickChild(&maker, 1); }, [&maker] { ClickChild(&maker, 2); }});
    EXPECT_EQ(code, 2);
    EXPECT_EQ(maker.GetScaledPicture(), nullptr);
    EXPECT_EQ(FilesIn(Mine()), 0u);
}

}  // namespace
}  // namespace stock_test
