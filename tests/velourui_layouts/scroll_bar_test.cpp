// The scroll bar built from its layout file: thumb length and place from the
// scroll information, dragging the thumb, the notices of a free-standing
// bar, and arrows and track that do not scroll.
#include "canvas.h"
#include "dialog_support.h"
#include "image_fixture.h"
#include "layouts_support.h"

#include "velourui/ImageManager.h"
#include "velourui/VelourFactory.h"
#include "velourui/VelourScrollBar.h"

#include <string>
#include <vector>

namespace layouts_test {
namespace {

using UI::CPoint;
using UI::CRect;
using UI::CVelourView;
using UI::ScrollInfo;

const char kVertical[] =
    "<Root><VelourVerticalLayout LayoutWidth=\"-2\" LayoutHeight=\"-2\">"
    "<ScrollArrow Id=\"100003\" Direction=\"top\" LayoutWidth=\"-2\" LayoutHeight=\"10\"/>"
    "<ScrollSlider Id=\"100001\" Image=\"track.png\" LayoutWidth=\"-2\" LayoutHeight=\"200\">"
    "<ScrollThumb Id=\"100002\" Image=\"thumb.png\"/>"
    "</ScrollSlider>"
    "<ScrollArrow Id=\"100004\" Direction=\"bottom\" LayoutWidth=\"-2\" LayoutHeight=\"10\"/>"
    "</VelourVerticalLayout></Root>";

const char kHorizontal[] =
    "<Root><VelourHorizontalLayout LayoutWidth=\"-2\" LayoutHeight=\"-2\">"
    "<ScrollSlider Id=\"100001\" LayoutWidth=\"300\" LayoutHeight=\"-2\">"
    "<ScrollThumb Id=\"100002\"/>"
    "</ScrollSlider>"
    "</VelourHorizontalLayout></Root>";

class ScrollBarTest : public ResourceTest {
protected:
    ScrollBarTest() {
        Write("image\\thumb.png", velour_test::Png(12, 30, plat::Color(200, 0, 0)));
        Write("image\\track.png", velour_test::Png(12, 12, plat::Color(0, 0, 200)));
        Layout("VScrollBar.xml", kVertical);
        Layout("HScrollBar.xml", kHorizontal);
        UI::CImageManager::ReleaseInstance();
    }
    ~ScrollBarTest() override { UI::CImageManager::ReleaseInstance(); }

    // A bar under parent, built from the layout and placed at rect.
    static UI::CVelourScrollBar* NewBar(CVelourView* parent, const wchar_t* layout, const CRect& rect) {
        // The bar is created with new under parent and the tests never delete it. SetLayout runs
        // before SetRect, so the rect is applied once the parts from the layout file exist.
        auto* bar = new UI::CVelourScrollBar(parent);
        bar->SetLayout(layout);
        bar->SetRect(rect);
        return bar;
    }
    // Finds the thumb by the ID_SCROLL_THUMB constant, not by the raw id in the layout. Callers
    // assert or rely on the layout holding a thumb under that id.
    static CVelourView* Thumb(UI::CVelourScrollBar* bar) { return bar->GetChildById(UI::ID_SCROLL_THUMB); }
};

TEST_F(ScrollBarTest, TheLayoutFileGivesThePartsAndTheRootChildFillsTheBar) {
    UI::CVelourView parent;
    UI::CVelourScrollBar* bar = NewBar(&parent, L"VScrollBar.xml", CRect(0, 0, 12, 220));
    EXPECT_EQ(bar->GetClassNameW(), L"CVelourScrollBar");
    ASSERT_EQ(bar->GetAllChild().size(), 1u);
    // The vertical layout is sized -2 by -2 in the file. As the bar's only child it takes the
    // bar's whole 12 by 220 rect.
    EXPECT_EQ(bar->GetAllChild().front()->GetRect(), CRect(0, 0, 12, 220));
    CVelourView* track = bar->GetChildById(UI::ID_SCROLL_SLIDER);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->GetClassNameW(), L"CScrollSlider");
    // The track starts below the 10-pixel top arrow and keeps its 200-pixel height, ending at 210
    // just above the bottom arrow.
    EXPECT_EQ(track->GetRect(), CRect(0, 10, 12, 210));
    EXPECT_TRUE(track->IsRedrawAllChild());
    ASSERT_NE(Thumb(bar), nullptr);
    EXPECT_EQ(Thumb(bar)->GetClassNameW(), L"CScrollThumb");
    // The arrows have no id constants here, so they are found by the raw ids written in the
    // layout. They are cast to read their direction.
    auto* up = dynamic_cast<UI::CScrollArrow*>(bar->GetChildById(100003));
    auto* down = dynamic_cast<UI::CScrollArrow*>(bar->GetChildById(100004));
    ASSERT_NE(up, nullptr);
    ASSERT_NE(down, nullptr);
    EXPECT_EQ(up->GetClassNameW(), L"CScrollArrow");
    EXPECT_EQ(up->GetDirection(), UI::ArrowDirection::Top);
    EXPECT_EQ(down->GetDirection(), UI::ArrowDirection::Bottom);
    // The track's wrap-content size: that of its one child, the thumb image.
    EXPECT_EQ(bar->GetScrollBarWidth(), 12);
    EXPECT_EQ(bar->GetScrollBarHeight(), 30);
    // The factory can also make the bar from its layout element name.
    EXPECT_NE(UI::CVelourFactory::GetInstance()->Create(L"VelourScrollBar", &parent), nullptr);
}

TEST_F(ScrollBarTest, TheThumbIsSizedByThePageAndPlacedByThePosition) {
    UI::CVelourView parent;
    UI::CVelourScrollBar* vbar = NewBar(&parent, L"VScrollBar.xml", CRect(0, 0, 12, 220));
    UI::CVelourScrollBar* hbar = NewBar(&parent, L"HScrollBar.xml", CRect(5, 0, 305, 12));
    const struct {
        ScrollInfo info;
        int32_t vStart, vEnd;  // the vertical thumb's top and bottom (track 10..210)
        int32_t hStart, hEnd;  // the horizontal thumb's left and right (track 5..305)
    } cases[] = {
        // 200 x 100 / 1000 = 20, raised to 24; position 0 keeps one pixel free.
        {{900, 100, 0, 0}, 11, 35, 6, 36},
        {{900, 100, 0, 450}, 98, 122, 5 + 135, 5 + 165},
        // The last position keeps one pixel free at the far end.
        {{900, 100, 0, 900}, 185, 209, 5 + 269, 5 + 299},
        // Positions past the range are placed like the last one.
        {{900, 100, 0, 5000}, 185, 209, 5 + 269, 5 + 299},
        // A long page: half the track.
        {{100, 100, 0, 50}, 10 + 50, 10 + 150, 5 + 75, 5 + 225},
    };
    // Both bars get the same info. The thumb's offset is (track − thumb) × position / 900, then
    // held at least one pixel from each end of the track. Vertical at 450: 176 × 450 / 900 = 88,
    // so the top is 10 + 88 = 98. At 900 the offset of 176 is held back to 175, giving 185.
    // Horizontal: the thumb is 300 × 100 / 1000 = 30 long, and 270 × 450 / 900 = 135.
    for (const auto& c : cases) {
        // Labels any failure with the position, since every case shares this loop.
        SCOPED_TRACE(c.info.nPos);
        vbar->SetScrollInfo(c.info);
        hbar->SetScrollInfo(c.info);
        // The info reads back exactly as given, even the position 5000. Only the thumb's placement
        // is clamped to the range.
        EXPECT_EQ(vbar->GetScrollInfo(), c.info);
        EXPECT_EQ(Thumb(vbar)->GetRect(), CRect(0, c.vStart, 12, c.vEnd));
        // Long page: 300 × 100 / 200 = 150 pixels long, and the offset is 150 × 50 / 100 = 75.
        EXPECT_EQ(Thumb(hbar)->GetRect(), CRect(c.hStart, 0, c.hEnd, 12));
    }
}

TEST_F(ScrollBarTest, MissingPartsAndEmptyRangesAreTolerated) {
    // A layout with no track at all.
    Layout("Bare.xml", "<Root><VelourView LayoutWidth=\"-2\" LayoutHeight=\"-2\"/></Root>");
    // A track with no thumb inside it.
    Layout("NoThumb.xml", "<Root><ScrollSlider Id=\"100001\" LayoutWidth=\"-2\" LayoutHeight=\"-2\"/></Root>");
    UI::CVelourView parent;
    UI::CVelourScrollBar* bare = NewBar(&parent, L"Bare.xml", CRect(0, 0, 12, 200));
    bare->SetScrollInfo(ScrollInfo{10, 5, 0, 3});
    // Without a track the info is dropped and a default ScrollInfo reads back. Both reported sizes
    // are 0.
    EXPECT_EQ(bare->GetScrollInfo(), ScrollInfo());
    EXPECT_EQ(bare->GetScrollBarWidth(), 0);
    EXPECT_EQ(bare->GetScrollBarHeight(), 0);
    // Nothing is checked here; the call only has to return on a bar with no track.
    bare->SetScrollPos(4);

    UI::CVelourScrollBar* noThumb = NewBar(&parent, L"NoThumb.xml", CRect(0, 0, 12, 200));
    noThumb->SetScrollInfo(ScrollInfo{10, 5, 0, 3});
    // A track alone is enough to store the info; no thumb is needed.
    EXPECT_EQ(noThumb->GetScrollInfo(), (ScrollInfo{10, 5, 0, 3}));

    // Nothing to divide by: no range, no page, a track shorter than the thumb.
    UI::CVelourScrollBar* bar = NewBar(&parent, L"VScrollBar.xml", CRect(0, 0, 12, 220));
    bar->SetScrollInfo(ScrollInfo{0, 0, 0, 0});
    // With range and page both 0, the thumb fills the track less one pixel at each end, from 11 to
    // 209.
    EXPECT_EQ(Thumb(bar)->GetRect(), CRect(0, 11, 12, 209));
    bar->SetScrollInfo(ScrollInfo{0, 50, 0, 7});
    // A page with zero range puts the thumb one pixel into the track whatever the position.
    EXPECT_EQ(Thumb(bar)->GetRect().top, 11);
    UI::CVelourScrollBar* tiny = NewBar(&parent, L"HScrollBar.xml", CRect(0, 0, 20, 12));
    // The track is narrowed to 20 pixels by hand, because the layout fixes its width at 300.
    tiny->GetChildById(UI::ID_SCROLL_SLIDER)->SetRect(CRect(0, 0, 20, 12));
    tiny->SetScrollInfo(ScrollInfo{100, 10, 0, 50});
    // 20 × 10 / 110 rounds down to 0 and is raised to the 24-pixel minimum. The thumb then spans 1
    // to 25, overflowing the 20-pixel track past its far end.
    EXPECT_EQ(Thumb(tiny)->GetRect(), CRect(1, 0, 25, 12));
}

// A root that holds the two layers, as a dialog does.
class CanvasRoot : public CVelourView {
public:
    // Both layers are 20 by 60. The background is black and the frame white, so any pixel a redraw
    // changes stands out against the white.
    CanvasRoot() : background(20, 60), frame(20, 60) {
        background.Fill(kBlack);
        frame.Fill(kWhite);
    }
    // These return the canvases' DCs, so the test can read back exactly what the thumb paints.
    HDC GetBkgDC() override { return background.DC(); }
    HDC GetMemDC() override { return frame.DC(); }
    MemoryCanvas background;
    MemoryCanvas frame;
};

TEST_F(ScrollBarTest, TheThumbRepaintsItselfStraightIntoTheFrame) {
    // Normal red, hot green.
    plat::Image strip(24, 30);
    {
        plat::Graphics g(&strip);
        g.FillRectangle(plat::SolidBrush(plat::Color(200, 0, 0)), plat::Rect{0, 0, 12, 30});
        g.FillRectangle(plat::SolidBrush(plat::Color(0, 200, 0)), plat::Rect{12, 0, 12, 30});
    }
    std::vector<uint8_t> bytes;
    strip.SaveToMemory(plat::ImageFormat::Png, &bytes);
    Write("image\\thumb.png", std::string(bytes.begin(), bytes.end()));
    // Frame="2" cuts the 24-pixel strip into two 12-pixel frames, red then green.
    Write("value\\image.xml", "<I><I Name=\"thumb.png\" Frame=\"2\"/></I>");
    // Released again so the rewritten thumb.png and image.xml are the ones loaded.
    UI::CImageManager::ReleaseInstance();

    CanvasRoot root;
    UI::CVelourScrollBar* bar = NewBar(&root, L"VScrollBar.xml", CRect(0, 0, 12, 220));
    bar->SetScrollInfo(ScrollInfo{900, 100, 0, 0});
    CVelourView* thumb = Thumb(bar);
    // The pixel reads below rely on the thumb spanning 0..12 across and 11..35 down.
    ASSERT_EQ(thumb->GetRect(), CRect(0, 11, 12, 35));
    thumb->SetState(UI::ViewState::Hot);
    // The frame is read right after this call with no message pump, so the green must already be
    // painted.
    thumb->RedrawView(FALSE);
    EXPECT_EQ(root.frame.At(5, 20), kGreen);
    EXPECT_EQ(root.frame.At(5, 10), kWhite);  // the track around it is left alone
    // x 15 lies outside the 12-pixel-wide bar.
    EXPECT_EQ(root.frame.At(15, 20), kWhite);
    thumb->HandleMouseLeave();
    // Leaving returns the thumb to Normal and repaints it red at once.
    EXPECT_EQ(root.frame.At(5, 20), kRed);
}

class ScrollDragTest : public ScrollBarTest {
protected:
    ScrollDragTest() {
        // If the dialog could not be made, the fixture stays empty and each test stops at its
        // first assert.
        if (!m_dialog.get())
            return;
        // At 50,20 in the dialog's client area, the track spans 30..230. At position 0 of 900 the
        // thumb spans 31..55.
        m_bar = NewBar(m_dialog.get(), L"VScrollBar.xml", CRect(50, 20, 62, 240));
        m_bar->SetScrollInfo(ScrollInfo{900, 100, 0, 0});
    }
    // Puts the cursor at a point of the dialog's client area.
    void Cursor(int32_t x, int32_t y) {
        CPoint p(x, y);
        // SetCursorPos takes screen coordinates, hence the conversion from client ones.
        m_dialog->ClientToScreen(p);
        ::SetCursorPos(p.x, p.y);
    }

    DialogHolder m_dialog{CRect(100, 100, 500, 400)};
    UI::CVelourScrollBar* m_bar = nullptr;
};

TEST_F(ScrollDragTest, DraggingTheThumbFollowsTheCursorAndSendsOneNoticePerChange) {
    ASSERT_NE(m_dialog.get(), nullptr);
    CVelourView* thumb = Thumb(m_bar);
    ASSERT_EQ(thumb->GetRect(), CRect(50, 31, 62, 55));
    // The press reaches the thumb through the track.
    BOOL handled = FALSE;
    // The press at (55, 40) goes to the bar's root child and is routed down to the thumb. It lands
    // 9 pixels below the thumb's top of 31.
    m_bar->GetAllChild().front()->HandleLButtonDown(CPoint(55, 40), handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(thumb->GetState(), UI::ViewState::Pressed);
    // The thumb holds capture, so later moves reach it even off the bar.
    EXPECT_EQ(m_dialog->CaptureView(), thumb);

    // Grabbed 9 pixels below its top: a cursor at 127 puts the top at 118,
    // offset 88 of 176 free pixels, half the range.
    Cursor(55, 127);
    // The point argument is (0, 0) throughout. The thumb follows the cursor set just before, not
    // this argument.
    thumb->HandleMouseMove(CPoint(0, 0), 0);
    EXPECT_EQ(m_bar->GetScrollInfo().nPos, 450);
    EXPECT_EQ(thumb->GetRect(), CRect(50, 118, 62, 142));
    // The single notice is "vscroll 0 0" and does not carry the new position 450.
    EXPECT_EQ(m_dialog->notices, (std::vector<std::wstring>{L"vscroll 0 0"}));
    thumb->HandleMouseMove(CPoint(0, 0), 0);
    // A move that leaves the position at 450 sends no second notice.
    EXPECT_EQ(m_dialog->notices.size(), 1u);

    // Leaving the thumb does not end the drag; past the end gives the range.
    thumb->HandleMouseLeave();
    EXPECT_EQ(thumb->GetState(), UI::ViewState::Pressed);
    Cursor(300, 1000);
    thumb->HandleMouseMove(CPoint(0, 0), 0);
    // A cursor far below the bar, and off it sideways, clamps the position to 900.
    EXPECT_EQ(m_bar->GetScrollInfo().nPos, 900);
    Cursor(55, -500);
    thumb->HandleMouseMove(CPoint(0, 0), 0);
    // A cursor at −500 clamps the position to 0. The three notices are for 450, 900 and 0.
    EXPECT_EQ(m_bar->GetScrollInfo().nPos, 0);
    EXPECT_EQ(m_dialog->notices.size(), 3u);

    // Released outside the bar: the position stays, the thumb turns hot.
    Cursor(55, 127);
    // The release point lies outside the bar. The cursor was set back to 127 first, to show that
    // moves after the release no longer drag.
    thumb->HandleLButtonUp(CPoint(300, 300));
    EXPECT_EQ(m_dialog->CaptureView(), nullptr);
    EXPECT_EQ(thumb->GetState(), UI::ViewState::Hot);
    thumb->HandleMouseMove(CPoint(0, 0), 0);
    // The position stays 0 even though the cursor sits where it gave 450 during the drag.
    EXPECT_EQ(m_bar->GetScrollInfo().nPos, 0);
    thumb->HandleMouseLeave();
    EXPECT_EQ(thumb->GetState(), UI::ViewState::Normal);
}

TEST_F(ScrollDragTest, AWideBarSendsHorizontalNoticesAndUnchangedPositionsNone) {
    ASSERT_NE(m_dialog.get(), nullptr);
    UI::CVelourScrollBar* bar = NewBar(m_dialog.get(), L"HScrollBar.xml", CRect(10, 260, 310, 272));
    bar->SetScrollInfo(ScrollInfo{900, 100, 0, 0});
    // Setting the current position 0 sends nothing.
    bar->SetScrollPos(0);
    EXPECT_TRUE(m_dialog->notices.empty());
    bar->SetScrollPos(300);
    EXPECT_EQ(bar->GetScrollInfo().nPos, 300);
    // 270 × 300 / 900 = 90 pixels past the track's left edge at 10.
    EXPECT_EQ(Thumb(bar)->GetRect().left, 10 + 90);
    // A bar wider than it is high reports "hscroll". A change made by SetScrollPos, not by a drag,
    // still sends a notice.
    EXPECT_EQ(m_dialog->notices, (std::vector<std::wstring>{L"hscroll 0 0"}));
}

TEST_F(ScrollDragTest, ArrowsAndTheBareTrackChangeNothingButTheirLook) {
    ASSERT_NE(m_dialog.get(), nullptr);
    CVelourView* up = m_bar->GetChildById(100003);
    BOOL handled = FALSE;
    // (55, 25) lies on the up arrow, which spans y 20..30.
    up->HandleLButtonDown(CPoint(55, 25), handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(up->GetState(), UI::ViewState::Pressed);
    up->HandleLButtonUp(CPoint(55, 25));
    EXPECT_EQ(up->GetState(), UI::ViewState::Hot);
    MSG msg;
    // The arrow click posts no WM_COMMAND to the dialog.
    EXPECT_FALSE(::PeekMessage(&msg, m_dialog->GetHWND(), WM_COMMAND, WM_COMMAND, PM_REMOVE));

    CVelourView* track = m_bar->GetChildById(UI::ID_SCROLL_SLIDER);
    handled = FALSE;
    // y 200 is on the track, well below the thumb at 31..55.
    track->HandleLButtonDown(CPoint(55, 200), handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(Thumb(m_bar)->GetState(), UI::ViewState::Normal);
    EXPECT_EQ(m_bar->GetScrollInfo().nPos, 0);
    EXPECT_EQ(m_dialog->CaptureView(), nullptr);
    // Pumped first, so a notice sent through the message queue would also show in the list.
    Pump();
    EXPECT_TRUE(m_dialog->notices.empty());
}

}  // namespace
}  // namespace layouts_test
