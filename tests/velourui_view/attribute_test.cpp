// Reading the layout attributes: conversions, the fixed order, and the
// child attributes.
#include "view_support.h"

#include "velourui/BuildHelper.h"
#include "velourui/ClipboardFormats.h"
#include "velourui/XMLHelper.h"
#include "velourui/XMLNode.h"

namespace view_test {
namespace {

using UI::CVelourView;
using UI::ViewState;

// One root view is reused by every BuildOne call in a test, and it is emptied before each build.
class AttributeTest : public ResourceTest {
protected:
    // Builds the one element into a fresh root and returns it.
    CVelourView* BuildOne(const std::string& element) {
        Layout("One.xml", "<R>" + element + "</R>");
        m_root.DeleteAllChild();
        UI::CBuildHelper::BuildView(L"One.xml", &m_root);
        // The first child is returned, or null when the element produced no view.
        return m_root.GetAllChild().empty() ? nullptr : m_root.GetAllChild().front();
    }
    CVelourView m_root;
};

// Text, Tips and VelourTips are resolved through the string table, while colour and image
// attributes keep the raw id. "20x" reads as 20, and "Text;File" is a semicolon list of drag
// formats.
TEST_F(AttributeTest, EveryAttributeReachesItsSetter) {
    Strings("<S Id=\"IDS_HELLO\">Hello</S><S Id=\"IDS_TIP\">Tip</S><S Id=\"IDS_VTIP\">Tips.xml</S>");
    CVelourView* v = BuildOne(
        "<RecordView Id=\"12\" Text=\"IDS_HELLO\" Tips=\"IDS_TIP\" VelourTips=\"IDS_VTIP\" VelourTipsOffset=\"3,-4\""
        " BkgImage=\"bkg.png\" BkgColor=\"ID_COLOR_BKG\" Image=\"img.png\" Color=\"ID_COLOR_TEXT\" Border=\"1,2,3\""
        " Menu=\"Menu.xml\" RedrawOwner=\"true\" RedrawParent=\"true\" RedrawAllChild=\"true\""
        " LayoutWidth=\"FillParent\" LayoutHeight=\"WrapContent\" MaxWidth=\"300\" MinWidth=\"10\" MaxHeight=\"200\""
        " MinHeight=\"20x\" Cursor=\"32649\" Mode=\"2\" Drag=\"Text;File\" AllowDrag=\"true\" Margin=\"1,2,3,4\""
        " HorzAlignment=\"Left\" VertAlignment=\"Bottom\" ToLeftOf=\"1,2\" ToTopOf=\"3,4\" ToRightOf=\"5,6\""
        " ToBottomOf=\"7,8\" AlignLeftOf=\"9,10\" AlignTopOf=\"11,12\" AlignRightOf=\"13,14\" AlignBottomOf=\"15,16\""
        " AlignParentLeft=\"17\" AlignParentTop=\"18\" AlignParentRight=\"19\" AlignParentBottom=\"20\""
        " AlignParentHorizontalCenter=\"21\" AlignParentVerticalCenter=\"22\""
        " AllowLButtonDownCheckListItem=\"false\" AllowGetChild=\"false\"/>");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->GetId(), 12);
    EXPECT_EQ(v->GetText(), L"Hello");
    EXPECT_EQ(v->GetTips(), L"Tip");
    EXPECT_EQ(v->GetVelourTips(), L"Tips.xml");
    EXPECT_EQ(v->GetVelourTipsOffset(), UI::CPoint(3, -4));
    EXPECT_EQ(v->GetBkgImage(), L"bkg.png");
    EXPECT_EQ(v->GetBkgColor(), L"ID_COLOR_BKG");
    EXPECT_EQ(v->GetImage(), L"img.png");
    EXPECT_EQ(v->GetColor(), L"ID_COLOR_TEXT");
    EXPECT_EQ(v->GetBorderColor(), L"1,2,3");
    EXPECT_EQ(v->GetMenu(), L"Menu.xml");
    EXPECT_TRUE(v->IsRedrawOwner());
    EXPECT_TRUE(v->IsRedrawParent());
    EXPECT_TRUE(v->IsRedrawAllChild());
    EXPECT_EQ(v->GetLayoutWidth(), UI::FillParent);
    EXPECT_EQ(v->GetLayoutHeight(), UI::WrapContent);
    EXPECT_EQ(v->GetMaxWidth(), 300);
    EXPECT_EQ(v->GetMinWidth(), 10);
    EXPECT_EQ(v->GetMaxHeight(), 200);
    EXPECT_EQ(v->GetMinHeight(), 20);
    EXPECT_EQ(v->GetCursor(), 32649);
    EXPECT_EQ(v->GetMode(), 2);
    EXPECT_TRUE(v->IsDrag(UI::CF_TEXT));
    EXPECT_TRUE(v->IsDrag(UI::CF_HDROP));
    EXPECT_FALSE(v->IsDrag(UI::CF_BITMAP));
    EXPECT_TRUE(v->IsAllowDrag());
    EXPECT_EQ(v->GetLayoutMargin(), (UI::LayoutMargin{1, 2, 3, 4}));
    EXPECT_EQ(v->GetHorizontalAlignment(), UI::HorizontalAlignment::Left);
    EXPECT_EQ(v->GetVerticalAlignment(), UI::VerticalAlignment::Bottom);
    // The eight pair rules, kinds 0 to 7, hold both numbers. For example, ToLeftOf "1,2" gives
    // (1,2).
    const UI::LayoutRelative rules = v->GetLayoutRelative();
    ASSERT_EQ(rules.size(), 14u);
    int32_t n = 1;
    for (int kind = 0; kind < 8; ++kind, n += 2)
        EXPECT_EQ(rules.at(UI::RelativeRuleType(kind)), std::make_pair(n, n + 1)) << kind;
    // The six parent rules, kinds 8 to 13, store (0, value). For example, AlignParentLeft 17 is
    // kind 8 and gives (0,17).
    for (int kind = 8; kind < 14; ++kind)
        EXPECT_EQ(rules.at(UI::RelativeRuleType(kind)), std::make_pair(0, 9 + kind)) << kind;
    EXPECT_FALSE(v->IsAllowLButtonDownCheckListItem());
    EXPECT_FALSE(v->IsAllowGetChild());
}

// Setters run in one fixed order whatever the attribute order in the document. Every log entry
// ends with the view's id, 5, which shows that Id is set first.
TEST_F(AttributeTest, SettersAreCalledInTheFixedOrderWhateverTheDocumentOrder) {
    BuildOne(
        "<RecordView AllowGetChild=\"true\" AlignParentRight=\"4\" ToRightOf=\"2,3\" Margin=\"9,0,0,0\""
        " LayoutWidth=\"40\" Color=\"c\" Image=\"i\" Focused=\"true\" Enable=\"true\" Visible=\"true\""
        " Tips=\"t\" Text=\"x\" Id=\"5\"/>");
    // Only setter entries are compared, because the log also holds creation and finish lines.
    std::vector<std::wstring> sets;
    for (const std::wstring& entry : g_log) {
        if (entry.rfind(L"set ", 0) == 0)
            sets.push_back(entry);
    }
    // Visible and Enable each log their own State call, and Focus follows them.
    const std::vector<std::wstring> expected = {
        L"set Id 5",           L"set Text x 5",       L"set Tips t 5",
        L"set State 0 5",      L"set State 0 5",      L"set Focus 1 5",
        L"set Image i 5",      L"set Color c 5",      L"set LayoutWidth 40 5",
        L"set Margin 9 5",     L"set ToRightOf 2,3 5", L"set AlignParentRight 4 5",
        L"set AllowGetChild 1 5"};
    EXPECT_EQ(sets, expected);
}

// Enable is applied after Visible, so it can turn a hidden view back to Normal or Disabled. Only
// the exact lowercase "true" counts as true: "TRUE", "" and "yes" are false.
TEST_F(AttributeTest, VisibleAndEnableBothSetTheStateAndEnableComesSecond) {
    const struct {
        const char* attributes;
        ViewState state;
    } cases[] = {
        {"Visible=\"false\" Enable=\"true\"", ViewState::Normal},
        {"Visible=\"false\" Enable=\"false\"", ViewState::Disabled},
        {"Visible=\"false\"", ViewState::Hidden},
        {"Visible=\"TRUE\"", ViewState::Hidden},
        {"Visible=\"\"", ViewState::Hidden},
        {"Enable=\"yes\"", ViewState::Disabled},
        {"Visible=\"true\"", ViewState::Normal},
        {"", ViewState::Normal},
    };
    // Each case builds a fresh view, since BuildOne empties the root first.
    for (const auto& c : cases) {
        CVelourView* v = BuildOne(std::string("<VelourView ") + c.attributes + "/>");
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->GetState(), c.state) << c.attributes;
    }
}

// An attribute that is present is converted even when empty, so Id and LayoutWidth become 0. An
// absent LayoutHeight stays WrapContent. A bad margin gives the default, and "left" in lowercase
// is not recognised, which leaves Center.
TEST_F(AttributeTest, PresentButEmptyValuesAreStillConverted) {
    CVelourView* v = BuildOne("<VelourView Id=\"\" LayoutWidth=\"\" Text=\"\" Margin=\"bad\" HorzAlignment=\"left\"/>");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->GetId(), 0);
    EXPECT_EQ(v->GetLayoutWidth(), 0);  // present: 0 pixels, not WrapContent
    EXPECT_EQ(v->GetLayoutHeight(), UI::WrapContent);
    EXPECT_EQ(v->GetLayoutMargin(), UI::LayoutMargin());
    EXPECT_EQ(v->GetHorizontalAlignment(), UI::HorizontalAlignment::Center);
}

// ChildX<n> addresses the inner child with id 100000+n, built from the Layout attribute.
// ChildColor7 has no child 100007 and is ignored, and ChildFontColor1 does not touch child 100001.
TEST_F(AttributeTest, ChildAttributesAddressTheInnerChildren) {
    Strings("<S Id=\"IDS_CHILD\">resolved</S>");
    Layout("Parts.xml",
           "<R><VelourView Id=\"100001\"/><VelourView Id=\"100002\"/><VelourView Id=\"100012\"/></R>");
    CVelourView* v = BuildOne(
        "<VelourView Layout=\"Parts.xml\" ChildText1=\"IDS_CHILD\" ChildColor2=\"ID_COLOR_RED\""
        " ChildImage12=\"pic.png\" ChildColor7=\"nobody\" ChildFontColor1=\"ID_COLOR_X\"/>");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->GetChildById(100001)->GetText(), L"resolved");
    EXPECT_EQ(v->GetChildById(100002)->GetColor(), L"ID_COLOR_RED");
    EXPECT_EQ(v->GetChildById(100012)->GetImage(), L"pic.png");
    EXPECT_EQ(v->GetChildById(100001)->GetColor(), L"");  // not a text view: nothing

    // Without the inner children nothing happens.
    CVelourView* bare = BuildOne("<VelourView ChildColor2=\"ID_COLOR_RED\" ChildText=\"x\"/>");
    ASSERT_NE(bare, nullptr);
    EXPECT_TRUE(bare->GetAllChild().empty());
}

// The child is found below an intermediate view. An id that matches no child is ignored.
TEST_F(AttributeTest, ChildSettersLookTheChildUpAtAnyDepth) {
    CVelourView root;
    auto* middle = new CVelourView(&root);
    auto* deep = new CVelourView(middle);
    deep->SetId(100003);
    root.SetChildText(100003, L"t");
    root.SetChildImage(100003, L"i");
    root.SetChildColor(100003, L"c");
    root.SetChildText(100004, L"nobody");
    EXPECT_EQ(deep->GetText(), L"t");
    EXPECT_EQ(deep->GetImage(), L"i");
    EXPECT_EQ(deep->GetColor(), L"c");
}

}  // namespace
}  // namespace view_test
