// Float layouts: their two attributes, hiding on a press, the visible
// timestamp and the cached rendering.
#include "view_support.h"

#include "velourui/BuildHelper.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourFloatLayout.h"

#include <algorithm>

namespace view_test {
namespace {

using UI::CPoint;
using UI::CRect;
using UI::CVelourFloatLayout;
using UI::CVelourView;
using UI::ViewState;

class FloatTest : public ResourceTest {};

// The first element sets both float attributes away from their defaults, plus the view's own
// Visible, and the second sets nothing. So the checks on the second show the defaults:
// LButtonDownHided false and Transparent true.
TEST_F(FloatTest, ReadsItsTwoAttributesThenTheViewsOwn) {
    Layout("Float.xml",
           "<R><VelourFloatLayout Id=\"3\" LButtonDownHided=\"true\" Transparent=\"false\" Visible=\"false\"/>"
           "<VelourFloatLayout Id=\"4\"/></R>");
    CVelourView root;
    UI::CBuildHelper::BuildView(L"Float.xml", &root);
    auto* first = dynamic_cast<CVelourFloatLayout*>(root.GetChildById(3));
    auto* second = dynamic_cast<CVelourFloatLayout*>(root.GetChildById(4));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(first->IsLButtonDownHided());
    EXPECT_FALSE(first->IsTransparent());
    // The view's own Visible="false" attribute is read as well, and it turns into the Hidden
    // state.
    EXPECT_EQ(first->GetState(), ViewState::Hidden);
    EXPECT_FALSE(second->IsLButtonDownHided());
    EXPECT_TRUE(second->IsTransparent());
    EXPECT_TRUE(first->IsFloatView());
    EXPECT_TRUE(first->IsRedrawAllChild());
    // A count of exactly one shows that each live float layout is held once in the shared set.
    // After DeleteChild the count drops to zero, so deletion removes the entry. From here on,
    // `first` is used only as a key and is never dereferenced.
    EXPECT_EQ(CVelourFloatLayout::s_setFloatLayout.count(first), 1u);
    root.DeleteChild(first);
    EXPECT_EQ(CVelourFloatLayout::s_setFloatLayout.count(first), 0u);
}

// Takes every press it gets.
class CPressView : public CVelourView {
public:
    using CVelourView::CVelourView;
    // Marking every press handled lets the overlay tell a press that a child took from one that no
    // child took.
    void HandleLButtonDown(const CPoint&, BOOL& handled) override { handled = TRUE; }
};

// The press at (15, 15) falls inside the button's (10, 10, 20, 20) and is handled there, so the
// overlay stays Normal. The press at (50, 50) misses every child, and with the flag set the
// overlay hides itself.
TEST(FloatPressTest, APressThatNoChildTakesHidesIt) {
    UI::CVelourDialog dialog;
    auto* overlay = new CVelourFloatLayout(&dialog);
    overlay->SetLButtonDownHided(TRUE);
    overlay->SetRect(CRect(0, 0, 100, 100));
    auto* button = new CPressView(overlay);
    button->SetRect(CRect(10, 10, 20, 20));
    BOOL handled = FALSE;
    overlay->HandleLButtonDown(CPoint(15, 15), handled);
    EXPECT_EQ(overlay->GetState(), ViewState::Normal);
    // This is reset because the button's TRUE from the first press would otherwise carry over into
    // the second.
    handled = FALSE;
    overlay->HandleLButtonDown(CPoint(50, 50), handled);
    EXPECT_EQ(overlay->GetState(), ViewState::Hidden);

    // Without the flag, or without an owner, only the flag decides.
    CVelourFloatLayout loose;
    // `loose` has no dialog above it, yet with the flag set a press still hides it. `kept` below
    // has an owner but no flag, and stays Normal.
    loose.SetLButtonDownHided(TRUE);
    handled = FALSE;
    loose.HandleLButtonDown(CPoint(1, 1), handled);
    EXPECT_EQ(loose.GetState(), ViewState::Hidden);
    CVelourFloatLayout kept;
    handled = FALSE;
    kept.HandleLButtonDown(CPoint(1, 1), handled);
    EXPECT_EQ(kept.GetState(), ViewState::Normal);
}

TEST(FloatTimestampTest, EverySetStateWhileVisibleRenewsItButNotUnderAHiddenParent) {
    CVelourView root;
    auto* first = new CVelourFloatLayout(&root);
    auto* second = new CVelourFloatLayout(&root);
    // Setting the same Normal state again still renews both the timestamp and the sequence.
    // Because `second` is renewed afterwards, it ends with the larger sequence.
    first->SetState(ViewState::Normal);  // unchanged, renewed all the same
    second->SetState(ViewState::Normal);
    EXPECT_GT(first->GetVisibleTimestamp(), 0u);
    EXPECT_LT(first->GetVisibleSequence(), second->GetVisibleSequence());
    // Hiding `first` and showing it again renews it, which lifts its sequence past the sequence of
    // `second`.
    first->SetVisible(FALSE);
    first->SetVisible(TRUE);
    EXPECT_GT(first->GetVisibleSequence(), second->GetVisibleSequence());

    // A float layout under a Hidden parent does not count as visible. Its SetState calls leave the
    // sequence unchanged, and the timestamp stays at zero.
    auto* hiddenParent = new CVelourView(&root);
    hiddenParent->SetState(ViewState::Hidden);
    auto* inside = new CVelourFloatLayout(hiddenParent);
    const uint64_t before = inside->GetVisibleSequence();
    inside->SetState(ViewState::Hidden);
    inside->SetState(ViewState::Normal);
    EXPECT_EQ(inside->GetVisibleSequence(), before);
    EXPECT_EQ(inside->GetVisibleTimestamp(), 0u);
}

TEST(FloatCacheTest, ATransparentLayoutHasNoCacheAnOpaqueOneRendersItselfIntoOne) {
    UI::CVelourDialog dialog;
    dialog.SetRect(CRect(0, 0, 40, 30));
    auto* clear = new CVelourFloatLayout(&dialog);
    // `clear` keeps the default Transparent, so it never gets a memory DC. Only `opaque` renders
    // itself into a cache.
    clear->SetLayoutWidth(10);
    clear->SetLayoutHeight(10);
    auto* opaque = new CVelourFloatLayout(&dialog);
    opaque->SetTransparent(FALSE);
    opaque->SetBkgColor(L"0,0,255");
    opaque->SetLayoutWidth(10);
    opaque->SetLayoutHeight(10);
    // The layout is pinned 5 pixels from the dialog's left and top with a size of 10, so it covers
    // pixels 5 through 14 on each axis. Pixel (7, 7) falls inside that area.
    opaque->SetLayoutAlignParentLeft(5);
    opaque->SetLayoutAlignParentTop(5);
    // This second SetRect, with the same rectangle, runs the arrangement again now that both
    // children exist and have their rules. The first SetRect ran before any child was added.
    dialog.SetRect(CRect(0, 0, 40, 30));
    EXPECT_EQ(clear->GetMemDC(), nullptr);
    HDC cache = opaque->GetMemDC();
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(GetPixel(cache, 7, 7), RGB(0, 0, 255));
    // GetPixel gives black here rather than failing, so the cache reaches past the layout's own 10
    // by 10 area. Only the blue background has been drawn into it.
    EXPECT_EQ(GetPixel(cache, 20, 20), RGB(0, 0, 0));  // nothing else in the cache

    // A view inside repaints through its float layout, which renders again.
    auto* inside = new CVelourView(opaque);
    // This rectangle overlaps pixel (7, 7). The check below shows that the child's RedrawView
    // makes the float layout render again, using its new red background.
    inside->SetRect(CRect(5, 5, 8, 8));
    opaque->SetBkgColor(L"255,0,0");
    inside->RedrawView(FALSE);
    EXPECT_EQ(GetPixel(opaque->GetMemDC(), 7, 7), RGB(255, 0, 0));
}

}  // namespace
}  // namespace view_test
