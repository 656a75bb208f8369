/*
 * Checks CPaintHelper's drawing by painting onto an offscreen, transparent 120 x 100 surface and
 * reading the pixels back. The fixture writes PNGs and two XML files into a temporary resource
 * folder, points the resource manager there and releases the image manager. Images, their
 * nine-grid insets and frame counts therefore come from these files. Tests cover three-slice and
 * nine-grid scaling, whole stretches, frame choice, greying, clipping to the target, outlines and
 * fills, and rounded paths. They also cover the text-only and locked-text switches and automatic
 * text colour; the fixture destructor turns both switches off.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "image_fixture.h"
#include "plat/gdi.h"
#include "plat/image.h"
#include "plat/text.h"
#include "res_test_support.h"
#include "velourui/ImageManager.h"
#include "velourui/PaintHelper.h"
#include "velourui/ResourceManager.h"
#include "velourui/VelourUIHelper.h"

namespace {

using plat::Color;
using UI::CPaintHelper;
using UI::CResourceManager;
using UI::CVelourUIHelper;
using velour_test::ResourceFolders;
using velour_test::TempFolder;
using velour_test::W;
using velour_test::WriteFile;

const Color kRed(255, 0, 0), kGreen(0, 255, 0), kBlue(0, 0, 255), kWhite(255, 255, 255), kBlack(0, 0, 0);

// Encodes to PNG bytes held in a string for WriteFile; a failed save fails the current test but
// still returns.
std::string PngOf(plat::Image& image) {
    std::vector<uint8_t> bytes;
    EXPECT_EQ(image.SaveToMemory(plat::ImageFormat::Png, &bytes), plat::Status::Ok);
    return std::string(bytes.begin(), bytes.end());
}

// A picture whose nine regions (insets 5) have their own colours.
std::string NineRegions(int32_t w, int32_t h, const Color (&c)[9]) {
    plat::Image image(w, h);
    plat::Graphics g(&image);
    // For the 30 x 20 picture used here, columns are 0..5, 5..25 and 25..30 and rows are 0..5,
    // 5..15 and 15..20; region (row, col) gets c[row*3+col].
    const int32_t xs[4] = {0, 5, w - 5, w}, ys[4] = {0, 5, h - 5, h};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            g.FillRectangle(plat::SolidBrush(c[row * 3 + col]),
                            plat::Rect{xs[col], ys[row], xs[col + 1] - xs[col], ys[row + 1] - ys[row]});
        }
    }
    return PngOf(image);
}

// A transparent 120 x 100 surface to paint on.
class Canvas {
public:
    // A fresh canvas has alpha 0 everywhere, which the rounded-image test checks with Blank.
    Canvas() : dc_(CreateCompatibleDC(nullptr)), bitmap_(CVelourUIHelper::CreateCompatibleBitmap(dc_, 120, 100)) {
        // The old object is kept so the destructor can select it back before deleting the bitmap.
        old_ = SelectObject(dc_, bitmap_);
    }
    ~Canvas() {
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    HDC dc() const { return dc_; }
    Color At(int32_t x, int32_t y) const {
        plat::PixelBuffer p;
        // The buffer is fetched again on every call, so reads see the latest drawing; Blank
        // therefore fetches it 12000 times.
        plat::GetDCPixels(dc_, &p);
        // Each pixel takes 4 bytes and rows are stride bytes apart; the bytes go to Color in
        // reverse order.
        const uint8_t* q = p.bits + y * p.stride + x * 4;
        return Color(q[3], q[2], q[1], q[0]);
    }
    bool Blank() const {
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 120; ++x)
                if (At(x, y).GetA() != 0) return false;
        return true;
    }

private:
    HDC dc_;
    HBITMAP bitmap_;
    HGDIOBJ old_;
};

class PaintTest : public ::testing::Test {
protected:
    // The colour table is read once per process; every test writes the same
    // colour file, so a table kept from an earlier test agrees.
    PaintTest() : m_res(m_tmp, plat::WideToUtf8(CResourceManager::GetModuleName())) {
        // The image manager is released after the folder changes so that images are loaded from
        // this test's files.
        CResourceManager::SetResourceFolder(W(m_tmp / "res"));
        UI::CImageManager::ReleaseInstance();
        const Color regions[9] = {kRed, kGreen, kBlue, kWhite, kBlack, Color(255, 255, 0), Color(0, 255, 255),
                                  Color(255, 0, 255), Color(128, 128, 128)};
        WriteFile(m_res.Library("image\\nine.png"), NineRegions(30, 20, regions));
        // Three 30 x 10 frames side by side, red, green and blue, matching Frame="3" below.
        plat::Image strip(90, 10);
        {
            plat::Graphics g(&strip);
            g.FillRectangle(plat::SolidBrush(kRed), plat::Rect{0, 0, 30, 10});
            g.FillRectangle(plat::SolidBrush(kGreen), plat::Rect{30, 0, 30, 10});
            g.FillRectangle(plat::SolidBrush(kBlue), plat::Rect{60, 0, 30, 10});
        }
        WriteFile(m_res.Library("image\\strip.png"), PngOf(strip));
        // nine.png gets insets of 5 on every side, strip.png three frames, and odd.png the same
        // picture as nine.png with insets -5, 40, -5, 40.
        WriteFile(m_res.Library("value\\image.xml"),
                  "<I><I Name=\"nine.png\" Patch=\"5,5,5,5\"/><I Name=\"strip.png\" Frame=\"3\"/>"
                  "<I Name=\"odd.png\" Patch=\"-5,40,-5,40\"/></I>");
        WriteFile(m_res.Library("image\\odd.png"), NineRegions(30, 20, regions));
        // These two named colours are what the automatic-colour test expects on white and on black
        // backgrounds.
        WriteFile(m_res.Library("value\\color.xml"),
                  "<C><C Id=\"ID_COLOR_TEXT\">10,20,30</C><C Id=\"ID_COLOR_WHITE\">250,250,250</C></C>");
    }
    ~PaintTest() override {
        // Resets here as well, so a test that fails before switching these off cannot affect later
        // tests.
        CVelourUIHelper::OnlyDrawText(FALSE);
        CVelourUIHelper::LockDrawText(FALSE);
        UI::CImageManager::ReleaseInstance();
        CResourceManager::SetResourceFolder(L"");
    }

    TempFolder m_tmp;
    ResourceFolders m_res;
};

// The target height of 20 equals the picture height, so only columns are split. The 5 red columns
// stay unscaled at 10..14, the middle 20 stretch to 90 at 15..104, and the 5 blue ones land at
// 105..109. Row 20 is picture row 10, in the black centre band.
TEST_F(PaintTest, ThreeSlicesAcross) {
    Canvas c;
    CPaintHelper::DrawImage(c.dc(), RECT{10, 10, 110, 30}, L"nine.png");
    EXPECT_EQ(c.At(10, 12), kRed);     // left end, unscaled
    EXPECT_EQ(c.At(14, 12), kRed);
    EXPECT_EQ(c.At(15, 12), kGreen);   // middle 20 pixels stretched to 90
    EXPECT_EQ(c.At(104, 12), kGreen);
    EXPECT_EQ(c.At(105, 12), kBlue);   // right end
    EXPECT_EQ(c.At(109, 12), kBlue);
    EXPECT_EQ(c.At(60, 20), kBlack);   // rows are taken whole
    EXPECT_EQ(c.At(110, 12).GetA(), 0);
}

// The width matches, so only rows split: 5 green top rows at 0..4, the 10 middle rows stretched to
// 70 at 5..74, then the bottom-middle colour from 75. The pixel at x 0, y 40 is in the left-middle
// region.
TEST_F(PaintTest, ThreeSlicesDown) {
    Canvas c;
    CPaintHelper::DrawImage(c.dc(), RECT{0, 0, 30, 80}, L"nine.png");
    EXPECT_EQ(c.At(15, 0), kGreen);
    EXPECT_EQ(c.At(15, 4), kGreen);
    EXPECT_EQ(c.At(15, 5), kBlack);
    EXPECT_EQ(c.At(15, 74), kBlack);
    EXPECT_EQ(c.At(15, 75), Color(255, 0, 255));
    EXPECT_EQ(c.At(0, 40), kWhite);
}

// On a 100 x 80 target the 5-pixel corners stay unscaled, the edges stretch in one direction and
// the centre stretches to 90 x 70.
TEST_F(PaintTest, NineGrid) {
    Canvas c;
    CPaintHelper::DrawImage(c.dc(), RECT{10, 10, 110, 90}, L"nine.png");
    const struct {
        int32_t x, y;
        Color colour;
    } expected[] = {
        {10, 10, kRed}, {14, 14, kRed}, {15, 10, kGreen}, {104, 14, kGreen}, {105, 10, kBlue}, {109, 14, kBlue},
        {10, 15, kWhite}, {14, 84, kWhite}, {60, 50, kBlack}, {15, 15, kBlack}, {104, 84, kBlack},
        {109, 50, Color(255, 255, 0)}, {10, 85, Color(0, 255, 255)}, {60, 89, Color(255, 0, 255)},
        {109, 89, Color(128, 128, 128)},
    };
    for (const auto& e : expected) EXPECT_EQ(c.At(e.x, e.y), e.colour) << e.x << "," << e.y;
    EXPECT_EQ(c.At(110, 90).GetA(), 0);
}

TEST_F(PaintTest, StretchFramesAndGrey) {
    Canvas c;
    // The last argument stretches the whole picture 2x to 60 x 40. (5, 5) maps to picture point
    // (2.5, 2.5), still in the red corner, and (30, 20) maps to the black centre.
    CPaintHelper::DrawImage(c.dc(), RECT{0, 0, 60, 40}, L"nine.png", 0, FALSE, TRUE);
    EXPECT_EQ(c.At(0, 0), kRed);
    EXPECT_EQ(c.At(5, 5), kRed);  // corners scaled, insets ignored
    EXPECT_EQ(c.At(30, 20), kBlack);

    Canvas f;
    // Frame 2 of the strip is its blue third, scaled from 30 x 10 to the target.
    CPaintHelper::DrawImage(f.dc(), RECT{0, 0, 30, 10}, L"strip.png", 2);
    EXPECT_EQ(f.At(0, 0), kBlue);
    EXPECT_EQ(f.At(29, 9), kBlue);

    Canvas g;
    // Each frame is drawn grey. The expected values are within one of 255 times 0.299, 0.587 and
    // 0.114 for the red, green and blue frames, and R equal to B shows that the channels match.
    CPaintHelper::DrawImage(g.dc(), RECT{0, 0, 30, 10}, L"strip.png", 0, TRUE);
    CPaintHelper::DrawImage(g.dc(), RECT{30, 0, 60, 10}, L"strip.png", 1, TRUE);
    CPaintHelper::DrawImage(g.dc(), RECT{60, 0, 90, 10}, L"strip.png", 2, TRUE);
    EXPECT_NEAR(g.At(5, 5).GetR(), 76, 1);
    EXPECT_EQ(g.At(5, 5).GetR(), g.At(5, 5).GetB());
    EXPECT_NEAR(g.At(35, 5).GetG(), 150, 1);
    EXPECT_NEAR(g.At(65, 5).GetB(), 28, 1);
    EXPECT_EQ(g.At(65, 5).GetA(), 255);
}

TEST_F(PaintTest, PiecesWithoutRoomAreLeftOut) {
    Canvas c;
    // Insets 5 + 5 on a 6 x 6 target: the corners overlap, edges and centre
    // have no room.
    CPaintHelper::DrawImage(c.dc(), RECT{0, 0, 6, 6}, L"nine.png");
    // On this 6 x 6 target the red top-left corner and the grey bottom-right corner still appear.
    EXPECT_EQ(c.At(0, 0), kRed);
    EXPECT_EQ(c.At(5, 5), Color(128, 128, 128));
    Canvas d;
    // None of these paints the far corner: oversized and negative insets, frame indexes past
    // either end, a missing file and a zero-width target.
    CPaintHelper::DrawImage(d.dc(), RECT{0, 0, 100, 90}, L"odd.png");  // negative and oversized insets
    CPaintHelper::DrawImage(d.dc(), RECT{0, 0, 100, 90}, L"strip.png", 2000000000);
    CPaintHelper::DrawImage(d.dc(), RECT{0, 0, 100, 90}, L"strip.png", -5);
    CPaintHelper::DrawImage(d.dc(), RECT{0, 0, 100, 90}, L"missing.png");
    CPaintHelper::DrawImage(d.dc(), RECT{5, 5, 5, 50}, L"nine.png");
    EXPECT_EQ(d.At(99, 89).GetA(), 0);
}

// Targets narrower or shorter than the insets, three-sliced and nine-grid:
// every pixel outside the target stays untouched.
TEST_F(PaintTest, PiecesNeverReachPastTheTarget) {
    const RECT targets[] = {
        {50, 40, 56, 60},   // 6 wide, frame height: three slices across
        {50, 40, 53, 60},   // 3 wide, narrower than one inset
        {45, 40, 75, 43},   // frame width, 3 high: three slices down
        {50, 40, 53, 44},   // nine-grid, both sides smaller than the insets
        {50, 40, 58, 47},   // nine-grid, smaller than both insets together
    };
    for (const RECT& t : targets) {
        SCOPED_TRACE(std::to_string(t.left) + "," + std::to_string(t.top) + "," + std::to_string(t.right) + "," +
                     std::to_string(t.bottom));
        Canvas c;
        CPaintHelper::DrawImage(c.dc(), t, L"nine.png");
        int outside = 0;
        for (int32_t y = 0; y < 100; ++y)
            for (int32_t x = 0; x < 120; ++x) {
                const bool in = x >= t.left && x < t.right && y >= t.top && y < t.bottom;
                if (!in && c.At(x, y).GetA() != 0) ++outside;
            }
        EXPECT_EQ(outside, 0);
        // The target's own first and last pixels are painted opaque, so the pieces that fit are
        // still drawn.
        EXPECT_EQ(c.At(t.left, t.top).GetA(), 255);
        EXPECT_EQ(c.At(t.right - 1, t.bottom - 1).GetA(), 255);
    }
}

TEST_F(PaintTest, RectangleOutlineStaysInside) {
    Canvas c;
    // The 1-pixel outline lies inside the rectangle: (19, 19) is painted, while (20, 20) and the
    // centre (15, 15) are untouched.
    CPaintHelper::DrawRect(c.dc(), RECT{10, 10, 20, 20}, kRed);
    EXPECT_EQ(c.At(10, 10), kRed);
    EXPECT_EQ(c.At(19, 19), kRed);
    EXPECT_EQ(c.At(19, 14), kRed);
    EXPECT_EQ(c.At(15, 15).GetA(), 0);
    EXPECT_EQ(c.At(20, 20).GetA(), 0);
    // A colour given as text is read as R,G,B, and the fill covers left and top inclusive, right
    // and bottom exclusive.
    CPaintHelper::FillRect(c.dc(), RECT{30, 30, 40, 35}, std::wstring(L"10,20,30"));
    EXPECT_EQ(c.At(30, 30), Color(10, 20, 30));
    EXPECT_EQ(c.At(39, 34), Color(10, 20, 30));
    EXPECT_EQ(c.At(40, 34).GetA(), 0);
    // A colour id from color.xml resolves to 10,20,30.
    CPaintHelper::DrawLine(c.dc(), std::wstring(L"ID_COLOR_TEXT"), 50, 50, 60, 50, plat::DashStyle::Solid);
    EXPECT_EQ(c.At(55, 50), Color(10, 20, 30));
}

TEST_F(PaintTest, RoundPaths) {
    using Op = plat::GraphicsPath::Op;
    // For these arguments on a 40 x 40 rect the test expects no lines and one full 360-degree arc
    // with bounds at -1, -1 and size 41 x 41.
    const UI::CRoundRectPath circle(RECT{0, 0, 40, 40}, 20, 15);
    Op e{};
    int circleArcs = 0;
    for (const Op& op : circle.GetPath().Ops()) {
        EXPECT_NE(op.kind, Op::Line);
        if (op.kind == Op::Arc) e = op, ++circleArcs;
    }
    ASSERT_EQ(circleArcs, 1);  // the ellipse, as one full arc
    EXPECT_EQ(e.f, 360);
    EXPECT_EQ(e.a, -1);
    EXPECT_EQ(e.b, -1);
    EXPECT_EQ(e.c, 41);
    EXPECT_EQ(e.d, 41);

    // Four corner arcs are expected, each 16 x 16.
    const UI::CRoundRectPath rounded(RECT{0, 0, 40, 40}, 5, 15);
    int arcs = 0;
    for (const Op& op : rounded.GetPath().Ops()) {
        if (op.kind == Op::Arc) {
            ++arcs;
            EXPECT_EQ(op.c, 16);
            EXPECT_EQ(op.d, 16);
        }
    }
    EXPECT_EQ(arcs, 4);
    // With 0 as the last argument the path has only lines; its first point is at -1, -1 and its
    // second at x 40.
    const UI::CRoundRectPath square(RECT{0, 0, 40, 40}, 5, 0);
    for (const Op& op : square.GetPath().Ops()) EXPECT_EQ(op.kind, Op::Line);
    EXPECT_EQ(square.GetPath().Ops().front().a, -1);
    EXPECT_EQ(square.GetPath().Ops().front().b, -1);
    EXPECT_EQ(square.GetPath().Ops()[1].a, 40);
}

TEST_F(PaintTest, ImagesWithRoundedCorners) {
    plat::Image image(20, 20);
    plat::Graphics(&image).Clear(kGreen);
    Canvas c;
    // With a corner radius the image is drawn only when the target matches its 20 x 20 size, so
    // this 30 x 30 target gets nothing.
    CPaintHelper::DrawImage(c.dc(), RECT{0, 0, 30, 30}, &image, 8);  // another size: nothing
    EXPECT_TRUE(c.Blank());
    CPaintHelper::DrawImage(c.dc(), RECT{10, 10, 30, 30}, &image, 8);
    EXPECT_EQ(c.At(20, 20), kGreen);
    // The target's corner pixel lies outside the rounded corner and stays transparent.
    EXPECT_EQ(c.At(10, 10).GetA(), 0);  // outside the rounded corner
    // Without a radius the 20 x 20 image is stretched to the 40 x 40 target.
    CPaintHelper::DrawImage(c.dc(), RECT{50, 50, 90, 90}, &image);
    EXPECT_EQ(c.At(50, 50), kGreen);
    EXPECT_EQ(c.At(89, 89), kGreen);
}

TEST_F(PaintTest, OnlyTextSwitchSkipsShapesAndNamedImages) {
    plat::Image image(10, 10);
    plat::Graphics(&image).Clear(kGreen);
    // In text-only mode every shape and named image below leaves the canvas blank.
    CVelourUIHelper::OnlyDrawText(TRUE);
    Canvas c;
    CPaintHelper::DrawImage(c.dc(), RECT{0, 0, 30, 20}, L"nine.png");
    CPaintHelper::DrawLine(c.dc(), kRed, 0, 0, 100, 0, plat::DashStyle::Solid);
    CPaintHelper::DrawLine(c.dc(), kRed, kBlue, 0, 1, 100, 1, plat::DashStyle::Solid);
    CPaintHelper::DrawRect(c.dc(), RECT{0, 0, 50, 50}, kRed, 5);
    CPaintHelper::FillRect(c.dc(), RECT{0, 0, 50, 50}, kRed);
    CPaintHelper::FillRect(c.dc(), RECT{0, 0, 50, 50}, kRed, kBlue, 0, 15, plat::LinearGradientMode::Horizontal);
    EXPECT_TRUE(c.Blank());
    // An image passed by pointer is still drawn in this mode.
    CPaintHelper::DrawImage(c.dc(), RECT{60, 60, 70, 70}, &image);
    EXPECT_EQ(c.At(65, 65), kGreen);
    CPaintHelper::DrawTextW(c.dc(), RECT{0, 0, 60, 60}, L"\u2588", L"Size|40;Family|DejaVu Sans", kRed,
                            DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    // Text is still drawn; the glyph's centre is expected at red 254.
    EXPECT_EQ(c.At(30, 30).GetR(), 254);
    CVelourUIHelper::OnlyDrawText(FALSE);

    // Locking text stops even text from being drawn.
    CVelourUIHelper::LockDrawText(TRUE);
    Canvas d;
    CPaintHelper::DrawTextW(d.dc(), RECT{0, 0, 60, 60}, L"\u2588", L"Size|40;Family|DejaVu Sans", kRed,
                            DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    EXPECT_TRUE(d.Blank());
}

// The automatic colour picks ID_COLOR_TEXT (10,20,30) over white and ID_COLOR_WHITE (250,250,250)
// over black.
TEST_F(PaintTest, AutoTextColourFollowsTheBackground) {
    Canvas c;
    CPaintHelper::FillRect(c.dc(), RECT{0, 0, 60, 60}, kWhite);
    CPaintHelper::FillRect(c.dc(), RECT{60, 0, 120, 60}, kBlack);
    const std::wstring font = L"Size|40;Family|DejaVu Sans";
    CPaintHelper::DrawTextW(c.dc(), RECT{0, 0, 60, 60}, L"\u2588", font, std::wstring(L"ID_COLOR_AUTO"),
                            DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    CPaintHelper::DrawTextW(c.dc(), RECT{60, 0, 120, 60}, L"\u2588", font, std::wstring(L"ID_COLOR_AUTO"),
                            DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    EXPECT_EQ(c.At(30, 30), Color(10, 20, 30));    // opaque background: drawn over it
    EXPECT_EQ(c.At(90, 30), Color(250, 250, 250));
}

}  // namespace
