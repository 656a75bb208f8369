// Measuring, hit testing and how mouse movement tracks the hovered child.
#include "view_support.h"

#include "image_fixture.h"
#include "plat/user_headless.h"
#include "velourui/ClipboardFormats.h"
#include "velourui/ImageManager.h"

namespace view_test {
namespace {

using UI::CPoint;
using UI::CRect;
using UI::CSize;
using UI::CVelourView;

// A view whose content has a fixed natural size.
class CWrapView : public CVelourView {
public:
    // The view keeps the fixed size that it reports as its wrapped content.
    CWrapView(CVelourView* parent, CSize wrap) : CVelourView(parent), m_wrap(wrap) {}
    void GetWrapContentSize(CSize& size) override {
        // The counter lets the tests check how often measuring asks for the wrapped size.
        ++calls;
        size = m_wrap;
    }
    int calls = 0;

private:
    CSize m_wrap;
};

// A nonzero component is kept as it is, and a zero component is measured. The measured height is
// 30 + 2 + 4 = 36, which the minimum height raises to 50. The measured width is 40 + 1 + 3 = 44.
// The height of 7 stays below the minimum of 50 because it was given, not measured.
TEST(MeasureTest, KnownComponentsAreKeptAndTheOthersMeasured) {
    CWrapView view(nullptr, CSize(40, 30));
    view.SetLayoutMargin(UI::LayoutMargin{1, 2, 3, 4});
    view.SetMinHeight(50);
    CSize size(120, 0);
    view.GetLayoutSize(size);
    EXPECT_EQ(size, CSize(120, 50));
    size = CSize(0, 7);
    view.GetLayoutSize(size);
    EXPECT_EQ(size, CSize(44, 7));
}

// The width with margins is 100 + 5 + 5 = 110. The maximum cuts it to 80 and the minimum raises it
// to 150. A limit of 0 applies no limit. With both 150 and 120 set, the maximum wins.
TEST(MeasureTest, LimitsApplyToTheSizeWithMargins) {
    const struct {
        int32_t min, max, expected;
    } cases[] = {{0, 80, 80}, {150, 0, 150}, {0, 0, 110}, {150, 120, 120}};
    for (const auto& c : cases) {
        CVelourView view;
        view.SetLayoutWidth(100);
        view.SetLayoutHeight(10);
        view.SetLayoutMargin(UI::LayoutMargin{5, 0, 5, 0});
        view.SetMinWidth(c.min);
        view.SetMaxWidth(c.max);
        CSize size;
        view.GetLayoutSize(size);
        EXPECT_EQ(size.cx, c.expected) << c.min << " " << c.max;
    }
}

// The parent is 200 by 50. FillParent gives 200 + 3 + 3 = 206 across and 50 + 1 + 1 = 52 down.
// Without a parent, FillParent measures to 0.
TEST(MeasureTest, FillParentTakesTheParentsClientWidthPlusOwnMargins) {
    CVelourView parent;
    parent.SetRect(CRect(10, 10, 210, 60));
    auto* view = new CVelourView(&parent);
    view->SetLayoutWidth(UI::FillParent);
    view->SetLayoutHeight(UI::FillParent);
    view->SetLayoutMargin(UI::LayoutMargin{3, 1, 3, 1});
    CSize size;
    view->GetLayoutSize(size);
    EXPECT_EQ(size, CSize(206, 52));
    CVelourView orphan;
    orphan.SetLayoutWidth(UI::FillParent);
    orphan.SetLayoutHeight(-7);  // a negative size other than the two keywords is pixels
    size = CSize();
    orphan.GetLayoutSize(size);
    EXPECT_EQ(size, CSize(0, -7));
}

// Measuring both axes needs one call. With the width fixed at 12, the call is still made once, for
// the height.
TEST(MeasureTest, WrapSizeIsAskedOnceForBothAxes) {
    CWrapView view(nullptr, CSize(40, 30));
    CSize size;
    view.GetLayoutSize(size);
    EXPECT_EQ(size, CSize(40, 30));
    EXPECT_EQ(view.calls, 1);
    view.SetLayoutWidth(12);
    size = CSize();
    view.GetLayoutSize(size);
    EXPECT_EQ(size, CSize(12, 30));
    EXPECT_EQ(view.calls, 2);
}

class WrapImageTest : public ResourceTest {
protected:
    WrapImageTest() {
        // The test writes a 16 by 9 image for the view to load, and it releases the image manager
        // singleton both here and in the destructor. This keeps cached images from crossing
        // between tests.
        velour_test::WriteFile(m_res.Application("image\\wrap.png"), velour_test::Png(16, 9, plat::Color(255, 1, 2, 3)));
        UI::CImageManager::ReleaseInstance();
    }
    ~WrapImageTest() override { UI::CImageManager::ReleaseInstance(); }
};

// A single child, even a hidden one, supplies the wrapped size. With two children, the view's own
// image does, at 16 by 9. With neither, only the margins remain: 2 + 4 = 6 across and 3 + 5 = 8
// down.
TEST_F(WrapImageTest, OneChildAnswersElseTheImageElseNothing) {
    CVelourView view;
    auto* only = new CWrapView(&view, CSize(25, 15));
    only->SetState(UI::ViewState::Hidden);
    only->SetLayoutMargin(UI::LayoutMargin{9, 9, 9, 9});
    view.SetImage(L"wrap.png");
    CSize size;
    view.GetLayoutSize(size);
    EXPECT_EQ(size, CSize(25, 15));  // the hidden only child, its margins playing no part

    new CWrapView(&view, CSize(1, 1));
    size = CSize();
    view.GetLayoutSize(size);
    EXPECT_EQ(size, CSize(16, 9));

    view.SetImage(L"");
    view.SetLayoutMargin(UI::LayoutMargin{2, 3, 4, 5});
    size = CSize();
    view.GetLayoutSize(size);
    EXPECT_EQ(size, CSize(6, 8));
}

// A rectangle with zero width or height counts as a line and is hit at every point on it, both
// ends included. A rectangle with area excludes its right and bottom edges, so (100, 10) and (50,
// 50) miss.
TEST(HitTestTest, ContainmentIncludingLines) {
    const struct {
        CRect rect;
        CPoint point;
        bool hit;
    } cases[] = {
        {CRect(10, 5, 10, 40), CPoint(10, 5), true},    {CRect(10, 5, 10, 40), CPoint(10, 40), true},
        {CRect(10, 5, 10, 40), CPoint(11, 20), false},  {CRect(10, 5, 10, 40), CPoint(10, 41), false},
        {CRect(5, 7, 50, 7), CPoint(50, 7), true},      {CRect(5, 7, 50, 7), CPoint(20, 8), false},
        {CRect(0, 0, 100, 50), CPoint(0, 0), true},     {CRect(0, 0, 100, 50), CPoint(100, 10), false},
        {CRect(0, 0, 100, 50), CPoint(99, 49), true},   {CRect(0, 0, 100, 50), CPoint(50, 50), false},
    };
    // Each case uses a fresh root, with its single child at the case's rectangle.
    for (const auto& c : cases) {
        CVelourView root;
        auto* child = new CVelourView(&root);
        child->SetRect(c.rect);
        EXPECT_EQ(root.HitTest(c.point) == child, c.hit) << c.point.x << "," << c.point.y;
    }
}

// Four children overlap. The hidden and disabled ones are skipped, and so is the child of the
// disabled one, which leaves `first` ahead of `second`. The Hot state does not stop a hit, and a
// point outside every child gives nullptr.
TEST(HitTestTest, EarlierChildrenWinAndHiddenOrDisabledOnesAreNeverHit) {
    CVelourView root;
    auto* hidden = new CVelourView(&root);
    auto* disabled = new CVelourView(&root);
    auto* first = new CVelourView(&root);
    auto* second = new CVelourView(&root);
    for (CVelourView* v : {hidden, disabled, first, second})
        v->SetRect(CRect(0, 0, 50, 50));
    hidden->SetState(UI::ViewState::Hidden);
    disabled->SetState(UI::ViewState::Disabled);
    auto* underDisabled = new CVelourView(disabled);
    underDisabled->SetRect(CRect(0, 0, 50, 50));
    EXPECT_EQ(root.HitTest(CPoint(10, 10)), first);
    first->SetState(UI::ViewState::Hot);
    EXPECT_EQ(root.HitTest(CPoint(10, 10)), first);
    EXPECT_EQ(root.HitTest(CPoint(60, 10)), nullptr);
}

// Accepts a drag format or scrolls with the wheel, as told.
class CTargetView : public CVelourView {
public:
    CTargetView(CVelourView* parent, bool wheel) : CVelourView(parent), m_wheel(wheel) {}
    // The flag decides whether this view takes part in the wheel hit test.
    BOOL IsHandleMouseWheel() const override { return m_wheel ? TRUE : FALSE; }

private:
    bool m_wheel;
};

// The root accepts CF_TEXT and the wheel but is never returned. At (80, 80) only `outer` is under
// the point, and it accepts neither, so the result is nullptr. Once `outer` also accepts CF_TEXT,
// it is returned at (20, 20) instead of `inner`.
TEST(HitTestTest, DragAndWheelTargetsAreTheDeepestAcceptingViewNeverTheViewItself) {
    CTargetView root(nullptr, true);
    root.SetDrag({UI::CF_TEXT});
    auto* outer = new CTargetView(&root, false);
    auto* inner = new CTargetView(outer, true);
    outer->SetRect(CRect(0, 0, 100, 100));
    inner->SetRect(CRect(10, 10, 50, 50));
    inner->SetDrag({UI::CF_TEXT, UI::CF_HDROP});
    EXPECT_EQ(root.HitTestDrag(CPoint(20, 20), UI::CF_TEXT), inner);
    EXPECT_EQ(root.HitTestDrag(CPoint(20, 20), UI::CF_BITMAP), nullptr);
    EXPECT_EQ(root.HitTestDrag(CPoint(80, 80), UI::CF_TEXT), nullptr);
    EXPECT_EQ(root.HitTestMouseWheel(CPoint(20, 20)), inner);
    EXPECT_EQ(root.HitTestMouseWheel(CPoint(80, 80)), nullptr);
    outer->SetDrag({UI::CF_TEXT});
    EXPECT_EQ(root.HitTestDrag(CPoint(20, 20), UI::CF_TEXT), outer);
}

// Logs mouse enter, leave, move and drag starts with the view's Id.
class CMouseView : public CVelourView {
public:
    CMouseView(CVelourView* parent, int32_t id, CRect rect) : CVelourView(parent) {
        SetId(id);
        SetRect(rect);
    }
    void HandleMouseEnter() override {
        Log(this, L"enter");
        CVelourView::HandleMouseEnter();
    }
    void HandleMouseLeave() override {
        Log(this, L"leave");
        CVelourView::HandleMouseLeave();
    }
    void HandleMouseMove(const CPoint& point, UINT flags) override {
        Log(this, L"move");
        CVelourView::HandleMouseMove(point, flags);
    }
    // The base is not called here, so a drag start is only logged and no platform drag begins.
    void HandleDragDrop(const CPoint&) override { Log(this, L"drag"); }
};

// The first move enters and moves `a` before it does the same for `a1`. A repeat over the same
// views only moves them. Moving onto `b` makes `a` leave, and its hovered child `a1` leaves with
// it, before `b` is entered. Moving nowhere leaves `b` and clears the hover pointers at both
// levels.
TEST(MouseTest, MovesTrackTheHoveredChainAndLeavingReachesItAll) {
    CVelourView root;
    auto* a = new CMouseView(&root, 1, CRect(0, 0, 50, 50));
    auto* a1 = new CMouseView(a, 11, CRect(0, 0, 20, 20));
    auto* b = new CMouseView(&root, 2, CRect(50, 0, 100, 50));
    (void)b;
    g_log.clear();
    root.HandleMouseMove(CPoint(5, 5), 0);
    root.HandleMouseMove(CPoint(6, 6), 0);
    root.HandleMouseMove(CPoint(60, 5), 0);
    root.HandleMouseMove(CPoint(500, 5), 0);
    const std::vector<std::wstring> expected = {
        L"enter 1", L"move 1", L"enter 11", L"move 11",  // first move
        L"move 1",  L"move 11",                          // same views again
        L"leave 1", L"leave 11", L"enter 2", L"move 2",  // over b
        L"leave 2"};                                     // nowhere
    EXPECT_EQ(g_log, expected);
    EXPECT_EQ(root.GetHoverChild(), nullptr);
    EXPECT_EQ(a->GetHoverChild(), nullptr);
    (void)a1;
}

// A disabled child is skipped both for mouse moves and for button presses, so its log stays empty.
TEST(MouseTest, ADisabledChildGetsNoMouseInput) {
    CVelourView root;
    auto* a = new CMouseView(&root, 1, CRect(0, 0, 50, 50));
    a->SetState(UI::ViewState::Disabled);
    g_log.clear();
    root.HandleMouseMove(CPoint(5, 5), 0);
    BOOL handled = FALSE;
    root.HandleLButtonDown(CPoint(5, 5), handled);
    EXPECT_TRUE(g_log.empty());
}

TEST(MouseTest, ADragStartsOnlyBeyondTwoPixelsWithTheButtonDown) {
    CVelourView root;
    auto* view = new CMouseView(&root, 1, CRect(0, 0, 100, 100));
    view->SetAllowDrag(TRUE);
    BOOL handled = FALSE;
    // The headless platform's left button is put into the down state that a drag needs.
    plat::headless::MouseButton(plat::headless::Button::Left, true, 5000, 5000);
    view->HandleLButtonDown(CPoint(10, 10), handled);
    EXPECT_EQ(view->GetDragStartPoint(), CPoint(10, 10));
    g_log.clear();
    // An offset of 2 pixels on each axis is not enough. The next move is 3 pixels down, which
    // starts the drag.
    view->HandleMouseMove(CPoint(12, 8), 0);
    EXPECT_TRUE(g_log.empty() || g_log.back() != L"drag 1");
    view->HandleMouseMove(CPoint(10, 13), 0);
    EXPECT_EQ(g_log.back(), L"drag 1");

    plat::headless::MouseButton(plat::headless::Button::Left, false, 5000, 5000);
    g_log.clear();
    // With the platform button up, even a far move starts no drag. The button release then clears
    // the start point.
    view->HandleMouseMove(CPoint(30, 30), 0);
    EXPECT_TRUE(g_log.empty() || g_log.back() != L"drag 1");
    view->HandleLButtonUp(CPoint(30, 30));
    EXPECT_EQ(view->GetDragStartPoint(), CPoint(0, 0));

    auto* still = new CMouseView(&root, 2, CRect(0, 0, 100, 100));
    plat::headless::MouseButton(plat::headless::Button::Left, true, 5000, 5000);
    still->HandleLButtonDown(CPoint(10, 10), handled);
    // Without AllowDrag, a press never records a start point.
    EXPECT_EQ(still->GetDragStartPoint(), CPoint(0, 0));  // AllowDrag not set
    // The button is put back up so that the headless state does not leak into whatever runs next.
    plat::headless::MouseButton(plat::headless::Button::Left, false, 5000, 5000);
}

}  // namespace
}  // namespace view_test
