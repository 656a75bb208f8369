// Painting: runs of a line on their backgrounds, and the scroll view's
// children through its client buffer.
#include "edit_support.h"

#include "plat/color.h"
#include "plat/gdi.h"
#include "velourui/PaintHelper.h"
#include "velourui/VelourUI.h"

namespace edit_test {
namespace {

using UI::CRect;

// A memory DC with a white 32-bit bitmap, freed with the object.
class Canvas {
public:
    // A memory DC compatible with the screen holds a 32-bit bitmap filled white, so any pixel
    // still reading 0xFFFFFF was not painted.
    Canvas(int32_t w, int32_t h) {
        dc = ::CreateCompatibleDC(HDC());
        bitmap = UI::VelourUI::CreateCompatibleBitmap(dc, w, h);
        old = ::SelectObject(dc, bitmap);
        UI::CPaintHelper::FillRect(dc, CRect(0, 0, w, h), plat::Color(255, 255, 255), 0, 15);
    }
    // The old object goes back into the DC before the bitmap is deleted, since GDI does not delete
    // a bitmap still selected into a DC.
    ~Canvas() {
        ::SelectObject(dc, old);
        ::DeleteObject(bitmap);
        ::DeleteDC(dc);
    }
    // The top byte is masked so the result compares directly with RGB values.
    COLORREF At(int32_t x, int32_t y) const { return ::GetPixel(dc, x, y) & 0xFFFFFF; }
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ old;
};

// Child that fills its own rectangle with one colour, so overlaps and scrolling show which child
// painted last and where it landed.
class CFillView : public UI::CVelourView {
public:
    CFillView(UI::CVelourView* parent, CRect rect, plat::Color color) : UI::CVelourView(parent), m_color(color) {
        SetRect(rect);
    }
    void DrawForeground(HDC hdc) override { UI::CPaintHelper::FillRect(hdc, GetRect(), m_color, 0, 15); }

private:
    plat::Color m_color;
};

// ab is selected, cd is inserted with the highlight flag and ef is plain; the test samples the
// top-left pixel of each run's first object against blue, yellow and the untouched white.
TEST(LinePainting, SelectedAndHighlightedRunsGetTheirBackgrounds) {
    CTestEditView view(nullptr, TRUE);
    view.impl->SetSelBkgColor(L"0,0,255");
    view.SetRect(CRect(0, 0, 200, 60));
    view.impl->InsertText(L"ab", FALSE, L"", L"");
    view.impl->InsertText(L"cd", TRUE, L"", L"");
    view.impl->InsertText(L"ef", FALSE, L"", L"");
    view.impl->SetSel(0, 2);
    const auto& objects = view.impl->GetAllEditObject();
    ASSERT_EQ(objects.size(), 6u);
    const CRect selected = objects[0]->GetRect();
    const CRect highlighted = objects[2]->GetRect();
    const CRect plain = objects[4]->GetRect();
    ASSERT_FALSE(selected.IsRectEmpty());
    Canvas canvas(200, 60);
    view.impl->DrawEditClient(canvas.dc);
    EXPECT_EQ(canvas.At(selected.left, selected.top), RGB(0, 0, 255));
    EXPECT_EQ(canvas.At(highlighted.left, highlighted.top), RGB(255, 255, 0));
    EXPECT_EQ(canvas.At(plain.left, plain.top), RGB(255, 255, 255));
}

// Each 100-wide box fills a line of 20, so z lands on the third line at y 40; scrolling by 40
// brings it to the top of the 10-high canvas.
TEST(LinePainting, ScrolledContentIsDrawnAtItsPosition) {
    CTestEditView view(nullptr, TRUE);
    view.impl->SetSelBkgColor(L"0,0,255");
    view.SetRect(CRect(0, 0, 100, 10));
    AddBoxes(view.impl, {UI::CSize(100, 20), UI::CSize(100, 20)});
    view.impl->InsertText(L"z", FALSE, L"", L"");
    view.impl->GetEngine()->Layout();
    view.impl->SelectAll();
    // Boxes draw nothing; only the letter's run, on the third line.
    view.SetScrollPos(40, TRUE);
    const CRect z = view.impl->GetAllEditObject()[2]->GetRect();
    ASSERT_EQ(z.top, 40);
    ASSERT_EQ(view.GetScrollInfo(TRUE).nPos, 40);
    Canvas canvas(100, 10);
    view.impl->DrawEditClient(canvas.dc);
    EXPECT_EQ(canvas.At(z.left, 0), RGB(0, 0, 255));
}

// Children are added red, green, blue; red and green overlap at (15, 15), where red must win. The
// blue child at content y 60 to 80 shows at 5 to 25 once scrolled by 55.
TEST(ScrollPainting, ChildrenArePaintedLastToFirstAndScrolled) {
    CTestScrollView view;
    view.SetRect(CRect(0, 0, 50, 50));
    UI::ScrollInfo v;
    v.nRange = 100;
    v.nPage = 50;
    view.SetScrollInfo(v, TRUE);
    new CFillView(&view, CRect(0, 0, 30, 30), plat::Color(255, 0, 0));
    new CFillView(&view, CRect(10, 10, 40, 40), plat::Color(0, 255, 0));
    new CFillView(&view, CRect(0, 60, 50, 80), plat::Color(0, 0, 255));
    Canvas canvas(60, 60);
    view.DrawForeground(canvas.dc);
    EXPECT_EQ(canvas.At(15, 15), RGB(255, 0, 0));  // the first child ends on top
    EXPECT_EQ(canvas.At(35, 35), RGB(0, 255, 0));
    view.SetScrollPos(55, TRUE);
    Canvas scrolled(60, 60);
    view.DrawForeground(scrolled.dc);
    EXPECT_EQ(scrolled.At(5, 10), RGB(0, 0, 255));
    // Nothing is painted outside the client rectangle.
    EXPECT_EQ(scrolled.At(55, 10), RGB(255, 255, 255));
}

}  // namespace
}  // namespace edit_test
