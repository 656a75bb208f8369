// The picture viewer: fitting, the wheel's zoom steps, panning, rotation,
// animation, moving through the list, saving, and pictures it cannot show.
#include "stock_fixture.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <cerrno>

#include "file_size_limit.h"
#include "image_fixture.h"
#include "noted_boxes.h"
#include "plat/files.h"
#include "plat/image.h"
#include "plat/shell_scripted.h"
#include "velourui/StringHelper.h"
#include "velourui/VelourUI.h"
#include "velourui/VelourViewImageDialog.h"

namespace stock_test {
namespace {

namespace fs = std::filesystem;
using UI::CVelourViewImageDialog;
using velour_test::W;

// Colours take alpha first: kRed reads back from the window as 0xFFFF0000 and kBlue as 0xFF0000FF.
const plat::Color kRed(255, 255, 0, 0);
const plat::Color kBlue(255, 0, 0, 255);

// A PNG file: the left half red, the right half blue.
std::string HalvesPng(int32_t width, int32_t height) {
    // Bands splits the width at width / 2 and width, so for 200 columns 0 to 99 are red and 100 to
    // 199 blue.
    std::unique_ptr<plat::Image> image(velour_test::Bands(width, height, {width / 2, width}, {kRed, kBlue}));
    std::vector<uint8_t> bytes;
    // EXPECT rather than ASSERT, since an ASSERT cannot leave a function that returns a value; a
    // failed encode is reported and the test goes on.
    EXPECT_EQ(image->SaveToMemory(plat::ImageFormat::Png, &bytes), plat::Status::Ok);
    return std::string(bytes.begin(), bytes.end());
}

// Bitwise CRC-32 as PNG chunks carry it: each byte is folded into the low bits, then eight shifts
// each XOR in the polynomial when the bit shifted out was 1; the start value and the final
// inversion are all ones.
uint32_t Crc32(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : bytes) {
        crc ^= c;
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the mask
        // selects the polynomial without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A valid PNG whose header announces a picture of width x height.
std::string PngClaiming(uint32_t width, uint32_t height) {
    // Starts from a real 4 x 4 PNG so only the header's size fields differ from a picture that
    // decodes.
    std::string png = velour_test::Png(4, 4, kRed);
    // PNG stores numbers big-endian, so the highest byte is written first.
    auto put = [&png](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) png[at + i] = static_cast<char>(v >> (24 - 8 * i));
    };
    // After the 8-byte signature, the IHDR chunk's 4-byte length and 4-byte type put the width at
    // byte 16 and the height at 20.
    put(16, width);
    put(20, height);
    // The 13 data bytes end at 29, where the chunk's CRC sits; recomputing it over type and data
    // keeps the file well formed, so only the announced size sets it apart.
    put(29, Crc32(png.substr(12, 17)));  // the IHDR chunk's type and data
    return png;
}

class ImageViewerTest : public StockTest {
protected:
    // Every viewer test works on the library's real resources, reached through a link in the
    // temporary folder, and keeps its pictures under pics.
    ImageViewerTest() {
        // The viewer's buttons and pictures as the library ships them.
        const fs::path library = m_tmp.Path() / "res/VelourUI";
        // Clears whatever is already at that path so the symlink can be created there.
        fs::remove_all(library);
        fs::create_directory_symlink(std::string(VELOUR_SOURCE_DIR) + "/res/VelourUI", library);
        // Loads the linked resources so the viewer finds its buttons and pictures.
        ReloadResources();
        fs::create_directories(m_tmp.Path() / "pics");
    }
    // Writes the bytes under pics and returns the path in the wide form the viewer takes; reusing
    // a name overwrites the earlier file.
    std::wstring Picture(const std::string& name, const std::string& bytes) {
        const fs::path path = m_tmp.Path() / "pics" / name;
        velour_test::WriteFile(path, bytes);
        return W(path);
    }
    // Opens a viewer and lets its opening animation end.
    CVelourViewImageDialog* Open(const std::vector<std::wstring>& paths, const std::wstring& current) {
        UI::ShowImageViewer(paths, current, HWND());
        // The viewer is found through GetLastViewer; if none was made, null comes back and the
        // caller's ASSERT stops the test.
        const HWND hwnd = CVelourViewImageDialog::GetLastViewer();
        if (!hwnd) return nullptr;
        Run(600);
        // FromHandle gives the window object; the cast yields null if that window is of another
        // kind.
        return dynamic_cast<CVelourViewImageDialog*>(UI::CVelourWindow::FromHandle(hwnd));
    }
    static UI::CPoint Centre(CVelourViewImageDialog* viewer) {
        const UI::CRect r = WindowRect(viewer->GetHWND());
        // Screen coordinates of the window's middle, where wheel events and drags are aimed.
        return UI::CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    static void Wheel(CVelourViewImageDialog* viewer, int32_t delta) {
        const UI::CPoint c = Centre(viewer);
        // Sent at the middle so the event lands inside the viewer, then pumped so the zoom is
        // applied before the caller reads the rate.
        plat::headless::MouseWheel(delta, c.x, c.y);
        Pump();
    }
    static uint32_t Pixel(HWND hwnd, int32_t x, int32_t y) {
        int32_t w = 0, h = 0;
        std::vector<uint32_t> pixels;
        // Returns 0 when the window cannot be read or the point lies past its width or height; no
        // opaque colour equals 0.
        if (!plat::headless::GetWindowPixels(hwnd, &w, &h, &pixels) || x >= w || y >= h) return 0;
        // Pixels are stored row after row, so (x, y) sits at y * w + x.
        return pixels[static_cast<size_t>(y) * w + x];
    }
};

TEST_F(ImageViewerTest, SmallPictureOpensAtFullSizeInAMinimumWindow) {
    const std::wstring path = Picture("a.png", HalvesPng(200, 100));
    CVelourViewImageDialog* viewer = Open({path}, path);
    ASSERT_NE(viewer, nullptr);
    // 200 x 100 fits easily, so the picture stays at 100 %.
    EXPECT_EQ(viewer->GetScaleRate(), 100);
    const UI::CRect r = WindowRect(viewer->GetHWND());
    // The window does not shrink below 625 x 425 for a small picture; 24 of each goes to margins,
    // leaving a client area of 601 x 401.
    EXPECT_EQ(r.Width(), 625);
    EXPECT_EQ(r.Height(), 425);
    // Centred on the work area of 1920 x 1040.
    EXPECT_EQ(r.left, (1920 - 625) / 2);
    // (1920 - 625) / 2 = 647 across and (1040 - 425) / 2 = 307 down.
    EXPECT_EQ(r.top, (1040 - 425) / 2);

    // The picture is centred in the client area inside the 12-pixel margin:
    // client 601 x 401, picture at (212, 162).
    const uint32_t left = Pixel(viewer->GetHWND(), 250, 200);
    // (601 - 200) / 2 + 12 = 212 and (401 - 100) / 2 + 12 = 162, so x 250 falls in the red half
    // (212 to 311) and x 350 in the blue half (312 to 411).
    const uint32_t right = Pixel(viewer->GetHWND(), 350, 200);
    EXPECT_EQ(left, 0xFFFF0000u);
    EXPECT_EQ(right, 0xFF0000FFu);
    // (100, 100) lies outside the picture, so it shows neither colour.
    EXPECT_NE(Pixel(viewer->GetHWND(), 100, 100), 0xFFFF0000u);
    EXPECT_NE(Pixel(viewer->GetHWND(), 100, 100), 0xFF0000FFu);
}

TEST_F(ImageViewerTest, LargePictureIsFittedToTheScreenThenToTheWindow) {
    const std::wstring path = Picture("big.png", velour_test::Png(4000, 2000, kRed));
    CVelourViewImageDialog* viewer = Open({path}, path);
    ASSERT_NE(viewer, nullptr);
    // Against the work area first: 1920 x 960, a window of 1944 x 984.
    const UI::CRect r = WindowRect(viewer->GetHWND());
    // 4000 x 2000 halved to 1920 x 960 keeps the 2 : 1 shape; the window adds 24 each way for its
    // margins.
    EXPECT_EQ(r.Width(), 1944);
    EXPECT_EQ(r.Height(), 984);
    // Then against the client area of 1920 x 960.
    EXPECT_EQ(viewer->GetFittedSize(), UI::CSize(1920, 960));
    // 1920 / 4000 = 0.48, shown as a rate of 48.
    EXPECT_EQ(viewer->GetScaleRate(), 48);
}

TEST_F(ImageViewerTest, WheelStepsByATwentiethAndStaysWithinTenToAThousand) {
    const std::wstring path = Picture("a.png", HalvesPng(200, 100));
    CVelourViewImageDialog* viewer = Open({path}, path);
    ASSERT_NE(viewer, nullptr);
    // Each notch up multiplies the rate by 1.2 and drops the fraction: 144 * 1.2 = 172.8 gives
    // 172, and 511 * 1.2 = 613.2 gives 613.
    const int expectedUp[] = {120, 144, 172, 206, 247, 296, 355, 426, 511, 613};
    for (int expected : expectedUp) {
        Wheel(viewer, 120);
        EXPECT_EQ(viewer->GetScaleRate(), expected);
    }
    EXPECT_TRUE(viewer->IsShowScaleRate());
    // 613 goes on to 735 and 882; 882 * 1.2 = 1058 is held at 1000, where the remaining notches
    // leave it.
    for (int i = 0; i < 5; ++i) Wheel(viewer, 120);
    EXPECT_EQ(viewer->GetScaleRate(), 1000);

    // The default-size button puts the rate back to 100 before the downward run.
    viewer->OnBtnClickedDefaultSize(0, 0, 0);
    EXPECT_EQ(viewer->GetScaleRate(), 100);
    // Each notch down divides by 1.2: 100 / 1.2 = 83.3 gives 83, then 69, 57 and 47.
    const int expectedDown[] = {83, 69, 57, 47};
    for (int expected : expectedDown) {
        Wheel(viewer, -120);
        EXPECT_EQ(viewer->GetScaleRate(), expected);
    }
    // A partial notch counts as a whole one; two notches in one delta.
    Wheel(viewer, 60);
    // 47 * 1.2 = 56.4, kept as 56.
    EXPECT_EQ(viewer->GetScaleRate(), 56);
    Wheel(viewer, -240);
    // Two notches down: 56 / 1.2 = 46.7 gives 46, then 46 / 1.2 = 38.3 gives 38.
    EXPECT_EQ(viewer->GetScaleRate(), 38);
    // Twenty more notches from 38 would fall far below 10; the rate stops at 10.
    for (int i = 0; i < 20; ++i) Wheel(viewer, -120);
    EXPECT_EQ(viewer->GetScaleRate(), 10);

    // The badge goes a second after the last step.
    Run(1100);
    // 1100 ms leaves a margin over that second before the check.
    EXPECT_FALSE(viewer->IsShowScaleRate());
}

TEST_F(ImageViewerTest, DraggingPansWithinTheLimits) {
    const std::wstring path = Picture("p.png", HalvesPng(800, 600));
    CVelourViewImageDialog* viewer = Open({path}, path);
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->GetScaleRate(), 100);
    // At 100 % an 800 x 600 picture fills the 800 x 600 client area, leaving no room to pan.
    EXPECT_EQ(viewer->GetPanLimit(), UI::CPoint(0, 0));
    // One notch up gives 960 x 720; the overhang per side, 80 and 60 screen pixels, divided by the
    // rate 1.2 gives the limit: 80 / 1.2 = 66.7 kept as 66, and 60 / 1.2 = 50.
    Wheel(viewer, 120);
    // Scaled 960 x 720 in a client area of 800 x 600.
    EXPECT_EQ(viewer->GetPanLimit(), UI::CPoint(66, 50));

    const UI::CPoint c = Centre(viewer);
    plat::headless::MouseMove(c.x, c.y);
    Pump();
    // The press follows a move to the same point so the drag starts from a known place.
    plat::headless::MouseButton(plat::headless::Button::Left, true, c.x, c.y);
    Pump();
    plat::headless::MouseMove(c.x - 60, c.y);
    Pump();
    // A 60-pixel move left becomes 50 in picture units (60 / 1.2); the offset runs opposite to the
    // mouse, so left gives positive x.
    EXPECT_EQ(viewer->GetPanOffset(), UI::CPoint(50, 0));
    // This move asks for far more than the limit on both axes, so both are held at their bounds;
    // moving down gives the negative y.
    plat::headless::MouseMove(c.x - 300, c.y + 300);
    Pump();
    EXPECT_EQ(viewer->GetPanOffset(), UI::CPoint(66, -50));
    // Taken before the release so the check shows the drag panned the picture and never moved the
    // window.
    const UI::CRect before = WindowRect(viewer->GetHWND());
    plat::headless::MouseButton(plat::headless::Button::Left, false, c.x - 300, c.y + 300);
    Pump();
    // The window itself did not move.
    EXPECT_EQ(WindowRect(viewer->GetHWND()), before);

    // The default size also resets the pan.
    viewer->OnBtnClickedDefaultSize(0, 0, 0);
    EXPECT_EQ(viewer->GetPanOffset(), UI::CPoint(0, 0));
}

TEST_F(ImageViewerTest, RotationTurnsThePixelsAndComesBackAfterFourTurns) {
    const std::wstring path = Picture("r.png", HalvesPng(200, 100));
    CVelourViewImageDialog* viewer = Open({path}, path);
    ASSERT_NE(viewer, nullptr);
    // Each rotate click turns the picture a quarter turn clockwise and swaps its width and height.
    viewer->OnBtnClickedRotate(0, 0, 0);
    EXPECT_EQ(viewer->GetRotation(), 90);
    ASSERT_NE(viewer->GetPicture(), nullptr);
    EXPECT_EQ(viewer->GetImageSize(), UI::CSize(100, 200));
    // A quarter turn clockwise: the red left half is now on top.
    EXPECT_EQ(viewer->GetPicture()->GetPixel(50, 20), kRed);
    EXPECT_EQ(viewer->GetPicture()->GetPixel(50, 180), kBlue);
    viewer->OnBtnClickedRotate(0, 0, 0);
    EXPECT_EQ(viewer->GetImageSize(), UI::CSize(200, 100));
    // After a half turn the blue half has moved to the left, so (20, 50) is blue.
    EXPECT_EQ(viewer->GetPicture()->GetPixel(20, 50), kBlue);
    viewer->OnBtnClickedRotate(0, 0, 0);
    viewer->OnBtnClickedRotate(0, 0, 0);
    // Four quarter turns bring the angle back to 0 and the original pixels.
    EXPECT_EQ(viewer->GetRotation(), 0);
    EXPECT_EQ(viewer->GetPicture()->GetPixel(20, 50), kRed);
}

TEST_F(ImageViewerTest, AnimatedPictureAdvancesByItsDelaysAndDoesNotRotate) {
    // A 40 x 30 GIF of three frames whose middle frame gives no delay.
    const std::wstring path = Picture("a.gif", velour_test::Gif(3, {5, 0, 20}, 40, 30));
    CVelourViewImageDialog* viewer = Open({path}, path);
    ASSERT_NE(viewer, nullptr);
    ASSERT_EQ(viewer->GetFrameCount(), 3u);
    viewer->OnBtnClickedRotate(0, 0, 0);
    // Rotate is ignored for an animation, so the angle stays 0.
    EXPECT_EQ(viewer->GetRotation(), 0);
    // Frame delays 50 ms, 100 ms (none given), 200 ms, then round again.
    uint32_t seen = 0;
    // Sampled every 10 ms for one second, about three rounds of the 350 ms cycle; each frame shown
    // sets its bit, and 7 is bits 0, 1 and 2.
    for (int i = 0; i < 100; ++i) {
        Run(10);
        seen |= 1u << viewer->GetCurrentFrame();
    }
    EXPECT_EQ(seen, 7u) << "every frame was shown";
}

TEST_F(ImageViewerTest, ArrowsMoveThroughTheListAndStopAtItsEnds) {
    const std::wstring a = Picture("1.png", velour_test::Png(30, 30, kRed));
    const std::wstring b = Picture("2.png", velour_test::Png(40, 30, kBlue));
    const std::wstring c = Picture("3.png", velour_test::Png(50, 30, kRed));
    // Opened on the middle path, so the viewer starts at index 1.
    CVelourViewImageDialog* viewer = Open({a, b, c}, b);
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->GetCurrentIndex(), 1);
    struct Step {
        int vk;
        int32_t index;
        int32_t width;
    };
    // Right from the last picture and left from the first do nothing; the width column tells which
    // picture is loaded.
    const Step steps[] = {{VK_RIGHT, 2, 50}, {VK_RIGHT, 2, 50}, {VK_LEFT, 1, 40},
                          {VK_LEFT, 0, 30},  {VK_LEFT, 0, 30},  {VK_RIGHT, 1, 40}};
    for (const Step& s : steps) {
        plat::headless::KeyPress(s.vk);
        Pump();
        EXPECT_EQ(viewer->GetCurrentIndex(), s.index);
        EXPECT_EQ(viewer->GetImageSize().cx, s.width);
    }
    // The next button names the picture it leads to.
    viewer->OnBtnClickedRight(0, 0, 0);
    viewer->OnBtnClickedLeft(0, 0, 0);
    UI::CVelourView* next = viewer->GetChildById(CVelourViewImageDialog::ID_NEXT);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->GetTips(), L"3/3");
}

TEST_F(ImageViewerTest, PathOutsideTheListStandsPastItsEnd) {
    const std::wstring a = Picture("1.png", velour_test::Png(30, 30, kRed));
    const std::wstring b = Picture("2.png", velour_test::Png(40, 30, kBlue));
    const std::wstring other = Picture("x.png", velour_test::Png(60, 30, kBlue));
    // The current path is not in the list, so its index is the list size, 2, one past the end.
    CVelourViewImageDialog* viewer = Open({a, b}, other);
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->GetCurrentIndex(), 2);
    // There is nothing after it, so right keeps the index, while left goes to the last listed
    // picture.
    viewer->OnBtnClickedRight(0, 0, 0);
    EXPECT_EQ(viewer->GetCurrentIndex(), 2);
    viewer->OnBtnClickedLeft(0, 0, 0);
    EXPECT_EQ(viewer->GetCurrentIndex(), 1);
    EXPECT_EQ(viewer->GetCurrentPath(), b);
}

TEST_F(ImageViewerTest, PicturesThatCannotBeShownLeaveAUsableViewer) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Two files that do not decode at all, and two valid PNGs whose announced size leaves the
    // viewer with no picture.
    const Case cases[] = {
        {"not a picture", "#!/bin/sh\necho not a picture\n"},
        {"empty file", ""},
        {"PNG announcing 100000 x 100000", PngClaiming(100000, 100000)},
        {"PNG announcing 70000 x 1", PngClaiming(70000, 1)},
    };
    for (const Case& c : cases) {
        // Both files are rewritten each round, so every case starts from the same pair.
        const std::wstring bad = Picture("bad.png", c.bytes);
        const std::wstring good = Picture("good.png", velour_test::Png(30, 30, kRed));
        CVelourViewImageDialog* viewer = Open({bad, good}, bad);
        ASSERT_NE(viewer, nullptr) << c.what;
        EXPECT_EQ(viewer->GetPicture(), nullptr) << c.what;
        // With no picture the rate still reads 100.
        EXPECT_EQ(viewer->GetScaleRate(), 100) << c.what;
        // Zoom and rotate must do no harm without a picture; right then moves on to good.png,
        // which loads normally.
        Wheel(viewer, 120);
        viewer->OnBtnClickedRotate(0, 0, 0);
        viewer->OnBtnClickedRight(0, 0, 0);
        ASSERT_NE(viewer->GetPicture(), nullptr) << c.what;
        EXPECT_EQ(viewer->GetImageSize(), UI::CSize(30, 30)) << c.what;
        const HWND hwnd = viewer->GetHWND();
        // Escape closes the viewer and destroys its window.
        plat::headless::KeyPress(VK_ESCAPE);
        Pump();
        EXPECT_FALSE(::IsWindow(hwnd)) << c.what;
    }
}

TEST_F(ImageViewerTest, SaveAsWritesTheTurnedPixelsOrCopiesAnAnimation) {
    // A provider of this test's own, removed at the end so no later test reaches it.
    plat::ScriptedDialogProvider dialogs;
    plat::SetDialogProvider(&dialogs);
    const fs::path out = m_tmp.Path() / "out";
    fs::create_directories(out);
    // Queues one save answer that types a full path under out.
    const auto answer = [&dialogs, &out](const std::string& name) {
        const std::wstring typed = W(out / name);
        dialogs.saveAnswers.push_back([typed](const plat::SaveFileDialogRequest& r) {
            return plat::ScriptedDialogProvider::UserSaves(r, {}, typed);
        });
    };

    const std::wstring still = Picture("still.png", HalvesPng(200, 100));
    CVelourViewImageDialog* viewer = Open({still}, still);
    ASSERT_NE(viewer, nullptr);
    // The turned picture is saved, so the file must hold the turned pixels rather than the
    // source's.
    viewer->OnBtnClickedRotate(0, 0, 0);
    answer("turned.png");
    viewer->OnBtnClickedSaveAs(0, 0, 0);
    auto turned = plat::Image::FromFile(W(out / "turned.png"));
    ASSERT_EQ(turned->GetLastStatus(), plat::Status::Ok);
    // 200 x 100 turned a quarter becomes 100 x 200 with red on top.
    EXPECT_EQ(turned->GetWidth(), 100);
    EXPECT_EQ(turned->GetHeight(), 200);
    EXPECT_EQ(turned->GetPixel(50, 20), kRed);
    // Cancelled: nothing is written.
    dialogs.saveAnswers.push_back(nullptr);
    // With the cancel answer queued, the folder still holds turned.png alone.
    viewer->OnBtnClickedSaveAs(0, 0, 0);
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);

    const std::string gif = velour_test::Gif(3, {5, 5, 5}, 4, 4);
    const std::wstring animated = Picture("a.gif", gif);
    viewer = Open({animated}, animated);
    ASSERT_NE(viewer, nullptr);
    // An older file stands in the way to show the save replaces it.
    velour_test::WriteFile(out / "copy.gif", "older");
    answer("copy.gif");
    viewer->OnBtnClickedSaveAs(0, 0, 0);
    std::ifstream in(out / "copy.gif", std::ios::binary);
    // The saved file equals the source GIF byte for byte, so an animation is copied, not encoded
    // again.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), gif);
    plat::SetDialogProvider(nullptr);
}

// A save that fails says why, and a file it would replace stays as it was:
// a still picture is encoded, an animation copied.
TEST_F(ImageViewerTest, AFailedSaveAsSaysWhyAndKeepsTheReplacedFile) {
    plat::ScriptedDialogProvider dialogs;
    plat::SetDialogProvider(&dialogs);
    const fs::path out = m_tmp.Path() / "out";
    fs::create_directories(out);
    // plain is a file, so plain/new.png and plain/new.gif cannot be created and the save fails
    // with ENOTDIR.
    velour_test::WriteFile(out / "plain", "a file, not a folder");
    const std::wstring still = Picture("still.png", HalvesPng(200, 100));
    const std::wstring animated = Picture("a.gif", velour_test::Gif(3, {5, 5, 5}, 4, 4));
    struct Case {
        std::wstring source;
        std::string target;
        bool diskFull;
        int error;
    };
    const Case cases[] = {
        {still, "old.png", true, EFBIG},
        {still, "plain/new.png", false, ENOTDIR},
        {animated, "old.gif", true, EFBIG},
        {animated, "plain/new.gif", false, ENOTDIR},
    };
    for (const Case& c : cases) {
        const std::string what = plat::WideToUtf8(c.source) + " to " + c.target;
        // Both old files are reset each round so no case inherits what the previous one did.
        velour_test::WriteFile(out / "old.png", "older");
        velour_test::WriteFile(out / "old.gif", "older");
        CVelourViewImageDialog* viewer = Open({c.source}, c.source);
        ASSERT_NE(viewer, nullptr) << what;
        const std::wstring typed = W(out / c.target);
        dialogs.saveAnswers.push_back([typed](const plat::SaveFileDialogRequest& r) {
            return plat::ScriptedDialogProvider::UserSaves(r, {}, typed);
        });
        // Gathers the message boxes raised during the save into boxes.texts.
        velour_test::NotedBoxes boxes;
        {
            std::optional<velour_test::FileSizeLimit> full;
            // For the EFBIG cases a FileSizeLimit of 16 is in force only around the save; leaving
            // the block ends it before the files are read back.
            if (c.diskFull) full.emplace(16);
            viewer->OnBtnClickedSaveAs(0, 0, 0);
        }
        // The expected text is the IDS_IMAGE_SAVE_FAIL format filled with the typed path and the
        // system's text for the error.
        const std::wstring reason = plat::ErrorText(c.error);
        EXPECT_EQ(boxes.texts, std::vector<std::wstring>{UI::CStringHelper::Format(
                                   UI::VelourUI::GetString(L"IDS_IMAGE_SAVE_FAIL").c_str(), typed.c_str(), reason.c_str())})
            << what;
        // Each file the save might have replaced still holds its old bytes, "older".
        for (const char* name : {"old.png", "old.gif"}) {
            std::ifstream in(out / name, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "older") << what;
        }
        // Three entries, old.png, old.gif and plain: no partial or temporary file is left beside
        // them.
        EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 3) << what;
    }
    plat::SetDialogProvider(nullptr);
}

TEST_F(ImageViewerTest, OpeningASecondViewerClosesTheFirst) {
    const std::wstring a = Picture("1.png", velour_test::Png(30, 30, kRed));
    CVelourViewImageDialog* first = Open({a}, a);
    ASSERT_NE(first, nullptr);
    const HWND firstWindow = first->GetHWND();
    // Opening the same picture again closes the first viewer's window.
    CVelourViewImageDialog* second = Open({a}, a);
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(::IsWindow(firstWindow));
    EXPECT_TRUE(::IsWindow(second->GetHWND()));
    // GetLastViewer follows the newest viewer.
    EXPECT_EQ(CVelourViewImageDialog::GetLastViewer(), second->GetHWND());
}

TEST_F(ImageViewerTest, DialogFrontEndOpensTheViewer) {
    const std::wstring a = Picture("1.png", velour_test::Png(30, 30, kRed));
    const std::wstring b = Picture("2.png", velour_test::Png(40, 30, kRed));
    // ViewImage on an ordinary dialog reaches the same viewer as ShowImageViewer.
    UI::CVelourDialog* main = MainDialog(100, 100, 300, 200);
    ASSERT_NE(main, nullptr);
    main->ViewImage({a, b}, b);
    // The same 600 ms Open waits, for the opening animation.
    Run(600);
    auto* viewer =
        dynamic_cast<CVelourViewImageDialog*>(UI::CVelourWindow::FromHandle(CVelourViewImageDialog::GetLastViewer()));
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->GetCurrentIndex(), 1);
    // Index 1 is 2.png, which is 40 x 30.
    EXPECT_EQ(viewer->GetImageSize(), UI::CSize(40, 30));
}

}  // namespace
}  // namespace stock_test
