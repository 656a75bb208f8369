// Lines, progress bars and sliders: orientation and colours, the 64-bit fill,
// the thumb's place and dragging it.
#include "controls_support.h"

#include "velourui/VelourLine.h"
#include "velourui/VelourProgress.h"
#include "velourui/VelourSlider.h"

namespace controls_test {
namespace {

using UI::CPoint;
using UI::CRect;
using UI::ViewState;

// Pure red, green and blue let the fill, track and thumb be told apart by exact pixel value.
const Pixel kSliderRed = Opaque(200, 0, 0), kSliderGreen = Opaque(0, 200, 0), kSliderBlue = Opaque(0, 0, 200);

class LineTest : public ControlsTest {};

TEST_F(LineTest, OrientationByShapeAndColours) {
    Colors("<C Id=\"ID_COLOR_LINE\">200,0,0</C><C Id=\"ID_COLOR_A\">0,200,0</C><C Id=\"ID_COLOR_B\">0,0,200</C>");
    Layout("Line.xml", "<R><VelourLine Id=\"1\" Color=\"ID_COLOR_LINE\" StartColor=\"ID_COLOR_A\" DashStyle=\"Dot\"/></R>");
    Build("Line.xml");
    auto* line = ViewAs<UI::CVelourLine>(1);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->GetDashStyle(), plat::DashStyle::Dot);
    // Lines take no input.
    EXPECT_FALSE(line->IsHandleMouseMove());
    line->SetDashStyle(plat::DashStyle::Solid);
    // Any pixel with non-zero alpha counts as drawn, whatever its colour.
    auto lit = [](const Canvas& c, int32_t x, int32_t y) { return (c.At(x, y) >> 24) > 0; };
    // Each row pairs a shape with one point the line must reach and one it must miss. A
    // wider-than-tall rectangle draws along its top; otherwise, including the 10 x 10 square, the
    // line runs along its left side.
    const struct {
        CRect rect;
        CPoint on, off;
    } table[] = {
        {CRect(10, 10, 110, 11), CPoint(60, 10), CPoint(10, 60)},   // 100 x 1: along the top
        {CRect(10, 10, 11, 110), CPoint(10, 60), CPoint(60, 10)},   // 1 x 100: along the left
        {CRect(10, 10, 20, 20), CPoint(10, 15), CPoint(15, 10)},    // square: along the left
    };
    for (const auto& row : table) {
        line->SetRect(row.rect);
        // A fresh canvas for each row keeps one row's drawing out of the next row's checks.
        Canvas canvas(120, 120);
        line->DrawForeground(canvas.DC());
        EXPECT_TRUE(lit(canvas, row.on.x, row.on.y)) << row.rect.Width();
        EXPECT_FALSE(lit(canvas, row.off.x, row.off.y)) << row.rect.Width();
        // Only a start colour: the view's Color, no gradient.
        const Pixel p = canvas.At(row.on.x, row.on.y);
        // High red and low green show the view's Color (200, 0, 0) was used, not the green
        // StartColor.
        EXPECT_GT((p >> 16) & 0xFF, 100u);
        EXPECT_LT((p >> 8) & 0xFF, 50u);
    }
    // Both colours: a gradient from the start colour to the end colour.
    line->SetEndColor(L"ID_COLOR_B");
    line->SetRect(CRect(0, 0, 100, 1));
    Canvas canvas(120, 120);
    line->DrawForeground(canvas.DC());
    // Near the start, green outweighs blue; near the far end at x = 98, blue outweighs green. This
    // is how the gradient direction is checked.
    EXPECT_GT((canvas.At(1, 0) >> 8) & 0xFF, canvas.At(1, 0) & 0xFF);
    EXPECT_GT(canvas.At(98, 0) & 0xFF, (canvas.At(98, 0) >> 8) & 0xFF);
}

class ProgressTest : public ControlsTest {};

TEST_F(ProgressTest, FillWidthIn64Bits) {
    // The bar strip has two cells: red for the empty track and green for the fill.
    StripImage("bar.png", {kSliderRed, kSliderGreen}, 20, 10, "4,0,4,0");
    Layout("Bar.xml", "<R><VelourProgress Id=\"1\" Image=\"bar.png\" Range=\"10000000000\" Pos=\"5000000000\"/></R>");
    Build("Bar.xml");
    auto* bar = ViewAs<UI::CVelourProgress>(1);
    ASSERT_NE(bar, nullptr);
    // 10^10 does not fit in 32 bits, so this checks that range and position keep all 64 bits.
    EXPECT_EQ(bar->GetRange(), 10000000000u);
    EXPECT_EQ(bar->GetPos(), 5000000000u);
    bar->SetRect(CRect(0, 0, 200, 10));
    auto filled = [&]() {
        Canvas canvas(220, 10);
        bar->DrawForeground(canvas.DC());
        return canvas.Count(0, 5, 220, 6, [](Pixel p) { return p == kSliderGreen; });
    };
    // A position of 5 * 10^9 out of 10^10 fills half of the 200-pixel bar, which is 100 pixels.
    EXPECT_EQ(filled(), 100);
    // A sliver still shows both end caps.
    bar->SetRange(1000);
    bar->SetPos(1);
    // 1 out of 1000 is 0.2 of a pixel, yet 8 pixels are green: the minimum sliver still shows both
    // end caps.
    EXPECT_EQ(filled(), 8);
    bar->SetRange(0);
    bar->SetPos(0);
    // A range of 0 fills nothing rather than failing on the division.
    EXPECT_EQ(filled(), 0);
    // Above the range: the range.
    bar->SetRange(1000);
    bar->SetPos(5000);
    // A position above the range is clamped to the range when it is set, not only when drawn.
    EXPECT_EQ(bar->GetPos(), 1000u);
    EXPECT_EQ(filled(), 200);
    // Near the 64-bit limit the product must not wrap.
    bar->SetRange(UINT64_MAX);
    bar->SetPos(UINT64_MAX / 2);
    // (UINT64_MAX / 2) / UINT64_MAX of 200 is just under 100, so it truncates to 99. Multiplying
    // the position by 200 directly would overflow 64 bits.
    EXPECT_EQ(filled(), 99);
}

class SliderTest : public ControlsTest {
protected:
    // The thumb strip has four cells; the fourth, colour (1, 2, 3), is the disabled look that a
    // later test checks. Pos 20 is above Range 10 so that clamping is tested from the layout
    // itself.
    void BuildSlider() {
        StripImage("track.png", {kSliderRed, kSliderGreen}, 20, 4, "2,0,2,0");
        StripImage("thumb.png", {kSliderBlue, kSliderBlue, kSliderBlue, Opaque(1, 2, 3)}, 10, 10, "3,0,3,0");
        Layout("Slider.xml",
               "<R><VelourSlider Id=\"5\" Image=\"track.png\" ThumbImage=\"thumb.png\" Range=\"10\" Pos=\"20\" "
               "Tips=\"volume\" LayoutWidth=\"110\" LayoutHeight=\"20\" AlignParentLeft=\"0\" AlignParentTop=\"0\"/>"
               "</R>");
        Build("Slider.xml");
        slider = ViewAs<UI::CVelourSlider>(5);
        ASSERT_NE(slider, nullptr);
        thumb = slider->GetThumb();
        ASSERT_NE(thumb, nullptr);
        // Putting the slider at the origin makes the thumb rectangles below absolute numbers.
        slider->SetRect(CRect(0, 0, 110, 20));
    }
    UI::CVelourSlider* slider = nullptr;
    UI::CVelourSliderThumb* thumb = nullptr;
};

TEST_F(SliderTest, PositionsAreClampedAndMoveTheThumb) {
    BuildSlider();
    EXPECT_EQ(slider->GetPos(), 10);  // 20 was above the range
    // The thumb is 10 pixels wide and sits centred in a 20-pixel height, so its top is (20 - 10) /
    // 2 = 5. At position 10 of 10 its left edge is 110 - 10 = 100, which gives 10 pixels per step.
    EXPECT_EQ(thumb->GetRect(), CRect(100, 5, 110, 15));
    EXPECT_EQ(thumb->GetTips(), L"volume");
    slider->SetPos(-3);
    EXPECT_EQ(slider->GetPos(), 0);
    EXPECT_EQ(thumb->GetRect(), CRect(0, 5, 10, 15));
    slider->SetPos(5);
    // Position 5 puts the thumb's left edge at 5 * 10 = 50.
    EXPECT_EQ(thumb->GetRect(), CRect(50, 5, 60, 15));
    // The fill reaches under the thumb: to its left edge plus its left inset.
    Canvas canvas(120, 20);
    slider->DrawForeground(canvas.DC());
    // Row 8 crosses both the track and the thumb. The blue thumb at x = 50 to 59 covers whatever
    // fill lies under it, so exactly the 50 pixels left of the thumb are green.
    EXPECT_EQ(canvas.Count(0, 8, 120, 9, [](Pixel p) { return p == kSliderGreen; }), 50);
    EXPECT_EQ(canvas.At(55, 10), kSliderBlue);
}

TEST_F(SliderTest, DraggingFollowsTheCursorAndStopsAtTheEnds) {
    BuildSlider();
    slider->SetPos(0);
    // Points relative to the slider, wherever the dialog puts it.
    auto at = [&](int32_t x) { return CPoint(slider->GetRect().left + x, slider->GetRect().top + 10); };
    BOOL handled = FALSE;
    // x = 4 lies inside the thumb, which spans 0 to 9 at position 0.
    thumb->HandleLButtonDown(at(4), handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(thumb->GetState(), ViewState::Pressed);
    thumb->HandleMouseMove(at(34), 0);
    // The cursor moved 30 pixels from the press point (4 to 34). At 10 pixels per step that is
    // position 3, and the thumb's left edge follows to 30.
    EXPECT_EQ(slider->GetPos(), 3);
    EXPECT_EQ(thumb->GetRect().left - slider->GetRect().left, 30);
    // x = 35 still maps to position 3, so no second change message is posted.
    thumb->HandleMouseMove(at(35), 0);  // still 3: nothing posted
    thumb->HandleMouseMove(at(500), 0);
    // A move far past the end clamps the position to 10, and the thumb's right edge stops at the
    // slider's right edge.
    EXPECT_EQ(slider->GetPos(), 10);
    EXPECT_EQ(thumb->GetRect().right, slider->GetRect().right);
    thumb->HandleMouseMove(at(600), 0);
    thumb->HandleLButtonUp(at(600));
    EXPECT_EQ(thumb->GetState(), ViewState::Hot);
    thumb->HandleMouseMove(at(4), 0);  // no longer pressed
    EXPECT_EQ(slider->GetPos(), 10);
    Pump();
    auto moves = Messages(UI::WM_VELOUR_SLIDER_POS_CHANGE);
    // Only the changes to 3 and to 10 post a message. The repeated move to 600 and the move after
    // release add none. wParam carries the slider's Id, 5.
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[0].wParam, 5u);
    EXPECT_EQ(moves[0].lParam, reinterpret_cast<LPARAM>(slider));
}

TEST_F(SliderTest, DisabledLooksAndNoDragOnASliderAsNarrowAsItsThumb) {
    BuildSlider();
    thumb->SetState(ViewState::Disabled);
    Canvas canvas(120, 20);
    thumb->DrawForeground(canvas.DC());
    // A disabled thumb draws its fourth strip cell.
    EXPECT_EQ(canvas.At(thumb->GetRect().left + 5, 10), Opaque(1, 2, 3));
    BOOL handled = FALSE;
    thumb->HandleLButtonDown(CPoint(105, 10), handled);
    // A disabled thumb does not claim the press, so no drag starts.
    EXPECT_FALSE(handled);

    slider->SetState(ViewState::Disabled);
    slider->SetPos(0);
    canvas.Clear();
    slider->DrawForeground(canvas.DC());
    const Pixel track = canvas.At(50, 9);
    // A disabled track draws with equal red and green channels instead of the plain red cell.
    EXPECT_EQ((track >> 16) & 0xFF, (track >> 8) & 0xFF);

    slider->SetState(ViewState::Normal);
    thumb->SetState(ViewState::Normal);
    // A slider exactly as wide as its thumb leaves no travel, so dragging cannot change the
    // position.
    slider->SetRect(CRect(0, 0, 10, 20));
    thumb->HandleLButtonDown(CPoint(5, 10), handled);
    thumb->HandleMouseMove(CPoint(9, 10), 0);
    EXPECT_EQ(slider->GetPos(), 0);
    thumb->HandleLButtonUp(CPoint(9, 10));
}

TEST_F(SliderTest, ADeletedThumbIsForgotten) {
    BuildSlider();
    // Removing the children also clears the slider's thumb pointer. The SetTips, SetPos and draw
    // calls that follow then run with no thumb.
    slider->DeleteAllChild();
    EXPECT_EQ(slider->GetThumb(), nullptr);
    slider->SetTips(L"nothing to tell");
    slider->SetPos(3);
    Canvas canvas(120, 20);
    slider->DrawForeground(canvas.DC());
    // A new image makes a new thumb.
    slider->SetThumbImage(L"thumb.png");
    ASSERT_NE(slider->GetThumb(), nullptr);
    slider->SetRect(CRect(0, 0, 110, 20));
    // Position 3, set while there was no thumb, is kept. The new thumb is placed at 3 * 10 = 30.
    EXPECT_EQ(slider->GetThumb()->GetRect(), CRect(30, 5, 40, 15));
}

}  // namespace
}  // namespace controls_test
