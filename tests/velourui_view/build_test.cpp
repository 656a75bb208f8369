// The factory and the layout builder: what is built, in which order, from
// which side, and what is left out.
#include "view_support.h"

#include "velourui/BuildHelper.h"
#include "velourui/XMLNode.h"

namespace view_test {
namespace {

using UI::CBuildHelper;
using UI::CVelourFactory;
using UI::CVelourView;

// No extra state is needed; the layout and string helpers come from ResourceTest.
class BuildTest : public ResourceTest {};

// Collects the logged names of a view's direct children, in order.
std::vector<std::wstring> Names(CVelourView& parent) {
    std::vector<std::wstring> names;
    for (CVelourView* child : parent.GetAllChild())
        names.push_back(Name(child));
    return names;
}

// BuildDialog reads the root element's attributes onto the given view. Each child element is then
// created, has its attributes read, has its own children built, and only then is finished, depth
// first, so a finishes after a1 and a2.
TEST_F(BuildTest, EachViewIsMadeThenReadThenBuiltBelowThenFinished) {
    Layout("Order.xml",
           "<Anything Name=\"root\">"
           "<RecordView Name=\"a\"><RecordView Name=\"a1\"/><RecordView Name=\"a2\"/></RecordView>"
           "<RecordView Name=\"b\"/>"
           "</Anything>");
    CRecordView root;
    // The log is cleared after the root view exists, so only the build itself is compared.
    g_log.clear();
    CBuildHelper::BuildDialog(L"Order.xml", &root);
    const std::vector<std::wstring> expected = {
        L"attr root", L"new 0", L"attr a", L"new 0", L"attr a1", L"finish a1", L"new 0", L"attr a2",
        L"finish a2", L"finish a", L"new 0", L"attr b", L"finish b"};
    EXPECT_EQ(g_log, expected);
    EXPECT_EQ(Names(root), (std::vector<std::wstring>{L"a", L"b"}));
    CVelourView* a = root.GetAllChild().front();
    EXPECT_EQ(a->GetParent(), &root);
    EXPECT_EQ(Names(*a), (std::vector<std::wstring>{L"a1", L"a2"}));
}

// BuildView skips the root element's attributes, so the target keeps id 0 and logs no attr line.
TEST_F(BuildTest, BuildViewIgnoresTheRootsAttributes) {
    Layout("Part.xml", "<Root Name=\"root\" Id=\"7\"><RecordView Name=\"x\"/></Root>");
    CRecordView root;
    g_log.clear();
    CBuildHelper::BuildView(L"Part.xml", &root);
    EXPECT_EQ(g_log, (std::vector<std::wstring>{L"new 0", L"attr x", L"finish x"}));
    EXPECT_EQ(root.GetId(), 0);
}

// An unknown element is dropped together with its whole subtree. Element names match
// case-sensitively, so "recordview" is dropped as well.
TEST_F(BuildTest, UnknownElementsAreLeftOutWithTheirSubtree) {
    Layout("Unknown.xml",
           "<Root>"
           "<RecordView Name=\"first\"/>"
           "<NoSuchView><RecordView Name=\"c1\"/><RecordView Name=\"c2\"/><RecordView Name=\"c3\"/></NoSuchView>"
           "<recordview Name=\"lower\"/>"
           "<RecordView Name=\"last\"/>"
           "</Root>");
    CVelourView root;
    CBuildHelper::BuildView(L"Unknown.xml", &root);
    EXPECT_EQ(Names(root), (std::vector<std::wstring>{L"first", L"last"}));
    EXPECT_EQ(root.GetAllChild()[0]->GetAllChild().size(), 0u);
}

// Passing true to Layout writes to the library side. The application file wins, but an empty
// application file falls back to the library.
TEST_F(BuildTest, ApplicationSideWinsAndAnEmptyFileCountsAsMissing) {
    Layout("Both.xml", "<R><RecordView Name=\"app\"/></R>");
    Layout("Both.xml", "<R><RecordView Name=\"lib\"/></R>", true);
    Layout("Empty.xml", "");
    Layout("Empty.xml", "<R><RecordView Name=\"lib\"/></R>", true);
    Layout("LibOnly.xml", "<R><RecordView Name=\"lib\"/></R>", true);
    CVelourView both, empty, libOnly;
    CBuildHelper::BuildView(L"Both.xml", &both);
    CBuildHelper::BuildView(L"Empty.xml", &empty);
    CBuildHelper::BuildView(L"LibOnly.xml", &libOnly);
    EXPECT_EQ(Names(both), std::vector<std::wstring>{L"app"});
    EXPECT_EQ(Names(empty), std::vector<std::wstring>{L"lib"});
    EXPECT_EQ(Names(libOnly), std::vector<std::wstring>{L"lib"});
}

// A missing or malformed file leaves the target untouched, with no children and id 3 kept. A null
// target or an empty node returns quietly.
TEST_F(BuildTest, MissingOrMalformedLayoutsBuildNothing) {
    Layout("Bad.xml", "<R><RecordView Name=\"x\"></R>");
    CRecordView root;
    root.SetId(3);
    CBuildHelper::BuildDialog(L"Missing.xml", &root);
    CBuildHelper::BuildDialog(L"Bad.xml", &root);
    EXPECT_TRUE(root.GetAllChild().empty());
    EXPECT_EQ(root.GetId(), 3);
    CBuildHelper::BuildDialog(L"Any.xml", nullptr);
    CBuildHelper::BuildChild(UI::CXMLNode(), nullptr);
}

// Nothing is cached between builds: the second build reads the rewritten file and makes its own
// view objects.
TEST_F(BuildTest, EveryBuildReadsTheFileAgain) {
    Layout("Twice.xml", "<R><RecordView Name=\"one\"/></R>");
    CVelourView first, second;
    CBuildHelper::BuildView(L"Twice.xml", &first);
    Layout("Twice.xml", "<R><RecordView Name=\"two\"/></R>");
    CBuildHelper::BuildView(L"Twice.xml", &second);
    ASSERT_EQ(Names(first), std::vector<std::wstring>{L"one"});
    EXPECT_EQ(Names(second), std::vector<std::wstring>{L"two"});
    EXPECT_NE(first.GetAllChild()[0], second.GetAllChild()[0]);
}

// The Layout attribute's children are built first, then ChildText1 is applied to the finished
// inner child, then the element's own children are built, and the host is finished once at the
// end.
TEST_F(BuildTest, LayoutAttributeBuildsBeforeTheElementsOwnChildren) {
    Layout("Inner.xml", "<R><RecordView Name=\"inner\" Id=\"100001\"/></R>");
    Layout("Outer.xml",
           "<R><RecordView Name=\"host\" Layout=\"Inner.xml\" ChildText1=\"hello\">"
           "<RecordView Name=\"own\"/></RecordView></R>");
    CVelourView root;
    g_log.clear();
    CBuildHelper::BuildView(L"Outer.xml", &root);
    CVelourView* host = root.GetAllChild().at(0);
    EXPECT_EQ(Names(*host), (std::vector<std::wstring>{L"inner", L"own"}));
    EXPECT_EQ(host->GetChildById(100001)->GetText(), L"hello");
    // The host hears HandleBuildFinish once, after its own children.
    const std::vector<std::wstring> expected = {
        L"new 0",      L"attr host",          L"new 0",  L"attr inner", L"set Id 100001",
        L"finish inner", L"set Text hello inner", L"new 0", L"attr own",   L"finish own",
        L"finish host"};
    EXPECT_EQ(g_log, expected);
}

// SetLayout builds the layout's children under the view and then finishes the view itself last.
TEST_F(BuildTest, SetLayoutBuildsChildrenAndFinishes) {
    Layout("Rows.xml", "<R><RecordView Name=\"row\"/></R>");
    CRecordView view;
    g_log.clear();
    view.SetLayout(L"Rows.xml");
    EXPECT_EQ(g_log, (std::vector<std::wstring>{L"new 0", L"attr row", L"finish row", L"finish 0"}));
}

// A Layout that is already being built is not followed again. Self.xml stops at its copy inside
// itself, and A to B to A stops at the second A.
TEST_F(BuildTest, ALayoutThatIncludesItselfStops) {
    Layout("Self.xml", "<R><RecordView Name=\"again\" Layout=\"Self.xml\"/></R>");
    Layout("A.xml", "<R><RecordView Name=\"a\" Layout=\"B.xml\"/></R>");
    Layout("B.xml", "<R><RecordView Name=\"b\" Layout=\"A.xml\"/></R>");
    CVelourView root;
    CBuildHelper::BuildView(L"Self.xml", &root);
    ASSERT_EQ(Names(root), std::vector<std::wstring>{L"again"});
    EXPECT_TRUE(root.GetAllChild()[0]->GetAllChild().empty());
    CVelourView other;
    CBuildHelper::BuildView(L"A.xml", &other);
    ASSERT_EQ(Names(other), std::vector<std::wstring>{L"a"});
    CVelourView* a = other.GetAllChild()[0];
    ASSERT_EQ(Names(*a), std::vector<std::wstring>{L"b"});
    EXPECT_TRUE(a->GetAllChild()[0]->GetAllChild().empty());
    // Built again afterwards, the same layout works as before.
    CVelourView later;
    // Building A again succeeds, so the record of layouts in progress does not outlive a build.
    CBuildHelper::BuildView(L"A.xml", &later);
    EXPECT_EQ(Names(later), std::vector<std::wstring>{L"a"});
}

// Registration drops the first character of a name, so "XFactoryProbe" and "YFactoryProbe" both
// register "FactoryProbe", and the first one is kept.
TEST(FactoryTest, NamesDropTheFirstCharacterAndTheFirstRegistrationWins) {
    // The counters are static so the capture-less lambdas can update them.
    static int firstCalls = 0;
    static int secondCalls = 0;
    CVelourFactory* factory = CVelourFactory::GetInstance();
    factory->Register("XFactoryProbe", [](CVelourView* parent) -> CVelourView* {
        ++firstCalls;
        return new CVelourView(parent);
    });
    factory->Register("YFactoryProbe", [](CVelourView* parent) -> CVelourView* {
        ++secondCalls;
        return new CVelourView(parent);
    });
    CVelourView parent;
    // Create attaches the new view to the given parent.
    CVelourView* made = factory->Create(L"FactoryProbe", &parent);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetParent(), &parent);
    EXPECT_EQ(parent.GetAllChild().size(), 1u);
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(secondCalls, 0);
    // Neither the full registered spelling nor a different letter case finds the entry.
    EXPECT_EQ(factory->Create(L"XFactoryProbe", &parent), nullptr);
    EXPECT_EQ(factory->Create(L"factoryprobe", &parent), nullptr);
    // The built-in views are registered, and each reports a class name of "C" followed by its
    // registered name.
    for (const wchar_t* name : {L"VelourView", L"VelourLayout", L"VelourRelativeLayout", L"VelourFloatLayout"}) {
        CVelourView* v = factory->Create(name, &parent);
        ASSERT_NE(v, nullptr) << name;
        EXPECT_EQ(v->GetClassNameW(), std::wstring(L"C") + name);
    }
}

}  // namespace
}  // namespace view_test
