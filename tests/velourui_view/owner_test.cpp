// What views do through their owner dialog: focus, update-command-UI
// registration, telling the dialog of their deletion, and the scroll offset.
#include "view_support.h"

#include "velourui/BuildHelper.h"
#include "velourui/VelourDialog.h"

namespace view_test {
namespace {

using UI::CPoint;
using UI::CRect;
using UI::CVelourDialog;
using UI::CVelourView;

// GetOwner walks up the parent chain to the dialog. The dialog is its own owner, and a view
// outside any dialog has none.
TEST(OwnerTest, ViewsReachTheirDialogThroughTheParentChain) {
    CVelourDialog dialog;
    auto* panel = new CVelourView(&dialog);
    auto* leaf = new CVelourView(panel);
    EXPECT_EQ(leaf->GetOwner(), &dialog);
    EXPECT_EQ(dialog.GetOwner(), &dialog);
    CVelourView loose;
    EXPECT_EQ(loose.GetOwner(), nullptr);
}

// The focus lives in the dialog, so when `b` takes it, `a` loses it. `a->SetFocus(FALSE)` clears
// the dialog's focus view even though `b` holds it. A view without an owner cannot take focus at
// all.
TEST(OwnerTest, FocusIsTheDialogsFocusView) {
    CVelourDialog dialog;
    auto* a = new CVelourView(&dialog);
    auto* b = new CVelourView(&dialog);
    a->SetFocus(TRUE);
    EXPECT_TRUE(a->IsFocus());
    EXPECT_EQ(dialog.GetFocusView(), a);
    b->SetFocus(TRUE);
    EXPECT_FALSE(a->IsFocus());
    EXPECT_TRUE(b->IsFocus());
    a->SetFocus(FALSE);  // no focus view at all, whichever had it
    EXPECT_EQ(dialog.GetFocusView(), nullptr);
    CVelourView loose;
    loose.SetFocus(TRUE);
    EXPECT_FALSE(loose.IsFocus());
}

// Deleting `panel` also deletes the focused `leaf`, and the dialog's focus view is cleared along
// with them.
TEST(OwnerTest, ADeletedViewLeavesTheDialogsReferences) {
    CVelourDialog dialog;
    auto* panel = new CVelourView(&dialog);
    auto* leaf = new CVelourView(panel);
    leaf->SetFocus(TRUE);
    ASSERT_EQ(dialog.GetFocusView(), leaf);
    dialog.DeleteChild(panel);
    EXPECT_EQ(dialog.GetFocusView(), nullptr);
}

// Views of id 42 update through the maps below.
class CUpdateView : public CVelourView {
public:
    // The constructor flag controls IsHandleUpdateUI. Create is the factory function, and it
    // always builds a view that handles updates.
    CUpdateView(CVelourView* parent, bool handles) : CVelourView(parent), m_handles(handles) {}
    static CVelourView* Create(CVelourView* parent) { return new CUpdateView(parent, true); }
    BOOL IsHandleUpdateUI() const override { return m_handles ? TRUE : FALSE; }

private:
    bool m_handles;
};

class CUpdateDialog : public CVelourDialog {
    VELOUR_DECLARE_MESSAGE_MAP()
public:
    void OnUpdate42(CVelourView*) {}
};

// The dialog's map handles update-command-UI for Id 42 only.
VELOUR_BEGIN_MESSAGE_MAP(CUpdateDialog, UI::CVelourDialog)
    messageMap.AddUpdateCommandUIHandle(42, &CUpdateDialog::OnUpdate42);
VELOUR_END_MESSAGE_MAP()

class CUpdatePanel : public CVelourView {
    VELOUR_DECLARE_MESSAGE_MAP()
public:
    using CVelourView::CVelourView;
    static CVelourView* Create(CVelourView* parent) { return new CUpdatePanel(parent); }
    void OnUpdate43(CVelourView*) {}
};

// The panel's map handles Id 43 only, and this is what makes it the nearer map for that Id.
VELOUR_BEGIN_MESSAGE_MAP(CUpdatePanel, UI::CVelourView)
    messageMap.AddUpdateCommandUIHandle(43, &CUpdatePanel::OnUpdate43);
VELOUR_END_MESSAGE_MAP()

struct OwnerViewsRegistration {
    // The constructor of this static object registers both creators with the factory at static
    // initialisation, before any test builds Update.xml.
    OwnerViewsRegistration() {
        UI::CVelourFactory::GetInstance()->Register("CUpdateView", &CUpdateView::Create);
        UI::CVelourFactory::GetInstance()->Register("CUpdatePanel", &CUpdatePanel::Create);
    }
} s_ownerViewsRegistration;

class UpdateUITest : public ResourceTest {};

// Child 0 (Id 42) gets the dialog, because the panel's map lacks 42. Child 1 (Id 43) gets the
// panel. Child 2 (Id 44) has no map that handles it. Child 3 does not handle updates. Pairs are
// listed as (view, map holder) in build order.
TEST_F(UpdateUITest, BuiltViewsRegisterWithTheNearestMapThatUpdatesTheirId) {
    Layout("Update.xml",
           "<R><UpdatePanel Id=\"1\">"
           "<UpdateView Id=\"42\"/><UpdateView Id=\"43\"/><UpdateView Id=\"44\"/><VelourView Id=\"42\"/>"
           "</UpdatePanel></R>");
    CUpdateDialog dialog;
    UI::CBuildHelper::BuildView(L"Update.xml", &dialog);
    CVelourView* panel = dialog.GetChildById(1);
    ASSERT_NE(panel, nullptr);
    const auto& children = panel->GetAllChild();
    const UI::UpdateUIList expected = {{children[0], &dialog}, {children[1], panel}};
    EXPECT_EQ(*dialog.GetUpdateUI(), expected);

    CVelourView* target = nullptr;
    // IsUpdateUI reports the map holder through its pointer, and it accepts nullptr when no holder
    // is wanted.
    EXPECT_TRUE(children[1]->IsUpdateUI(&target));
    EXPECT_EQ(target, panel);
    EXPECT_TRUE(children[0]->IsUpdateUI(nullptr));
    EXPECT_FALSE(children[2]->IsUpdateUI(&target));
    EXPECT_FALSE(children[3]->IsUpdateUI(&target));

    // Deleting a registered view takes its pair out.
    panel->DeleteChild(children[0]);
    ASSERT_EQ(dialog.GetUpdateUI()->size(), 1u);
    EXPECT_EQ(dialog.GetUpdateUI()->front().second, panel);
}

// A scrolling view at given positions.
class CScrollView : public CVelourView {
public:
    // The scroll positions, the range and the client rectangle are fixed, so the offsets checked
    // below can be predicted.
    CScrollView(CVelourView* parent, CPoint position) : CVelourView(parent), m_position(position) {}
    BOOL IsHandleMouseWheel() const override { return TRUE; }
    UI::ScrollInfo GetScrollInfo(BOOL vertical) const override {
        UI::ScrollInfo info;
        info.nRange = 1000;
        info.nPos = vertical ? m_position.y : m_position.x;
        return info;
    }
    CRect GetClientRect() const override { return CRect(5, 5, 95, 95); }

private:
    CPoint m_position;
};

// `deeper` takes the offset and the client clip of `scroller`, its nearest scrolling ancestor.
// `scroller` reports its own offset. `outside` has no scrolling ancestor, so it gets (0, 0), and
// the clip is set to its own rectangle.
TEST(OwnerTest, TheScrollOffsetIsThatOfTheNearestScrollingViewBelowTheDialog) {
    CVelourDialog dialog;
    auto* scroller = new CScrollView(&dialog, CPoint(3, 40));
    auto* inner = new CVelourView(scroller);
    auto* deeper = new CVelourView(inner);
    auto* outside = new CVelourView(&dialog);
    outside->SetRect(CRect(1, 2, 3, 4));
    CRect clip;
    EXPECT_EQ(deeper->GetScrollOffset(clip), CPoint(3, 40));
    EXPECT_EQ(clip, CRect(5, 5, 95, 95));
    EXPECT_EQ(scroller->GetScrollOffset(clip), CPoint(3, 40));
    EXPECT_EQ(outside->GetScrollOffset(clip), CPoint(0, 0));
    EXPECT_EQ(clip, CRect(1, 2, 3, 4));
}

// Logs that its release reached it.
class CMenuView : public CVelourView {
public:
    CMenuView(CVelourView* parent, int32_t id, CRect rect, const std::wstring& menu) : CVelourView(parent) {
        SetId(id);
        SetRect(rect);
        SetMenu(menu);
    }
    // The log entry comes after the base call, so it shows whether the base handled the release.
    void HandleRButtonUp(const CPoint& point, BOOL& handled) override {
        CVelourView::HandleRButtonUp(point, handled);
        Log(this, std::wstring(L"menu ") + (handled ? L"handled" : L"none"));
    }
};

// The views log after their base calls, so the deepest view logs first. At (10, 10), view 2 pops
// its menu, and `outer` then sees handled already TRUE. At (60, 10), view 3 has an empty menu, so
// `outer` handles it. The explicit base call uses the view dispatch rather than the dialog's own
// handler.
TEST(OwnerTest, TheDeepestViewWithAMenuTakesTheRightButtonRelease) {
    CVelourDialog dialog;
    dialog.SetMenu(L"DialogMenu.xml");
    dialog.SetRect(CRect(0, 0, 100, 100));
    auto* outer = new CMenuView(&dialog, 1, CRect(0, 0, 100, 100), L"Outer.xml");
    new CMenuView(outer, 2, CRect(0, 0, 50, 50), L"Inner.xml");
    new CMenuView(outer, 3, CRect(50, 0, 100, 50), L"");
    g_log.clear();
    BOOL handled = FALSE;
    dialog.CVelourView::HandleRButtonUp(CPoint(10, 10), handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(g_log, (std::vector<std::wstring>{L"menu handled 2", L"menu handled 1"}));

    g_log.clear();
    handled = FALSE;
    dialog.CVelourView::HandleRButtonUp(CPoint(60, 10), handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(g_log, (std::vector<std::wstring>{L"menu none 3", L"menu handled 1"}));

    // The dialog's own menu is never popped by this rule.
    g_log.clear();
    handled = FALSE;
    // No child is under this point, and the dialog's own menu is not popped, so handled stays
    // FALSE.
    dialog.CVelourView::HandleRButtonUp(CPoint(500, 500), handled);
    EXPECT_FALSE(handled);

    // Without an owner no menu pops up.
    CMenuView loose(nullptr, 4, CRect(0, 0, 10, 10), L"Loose.xml");
    handled = FALSE;
    // A view without an owner pops no menu, even though its menu name is set.
    loose.CVelourView::HandleRButtonUp(CPoint(1, 1), handled);
    EXPECT_FALSE(handled);
}

}  // namespace
}  // namespace view_test
