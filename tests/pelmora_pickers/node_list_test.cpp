// The node list: delay and time-left columns, reply order and the excluded
// country, and ping results written into the row of their address.
#include "picker_fixture.h"

#include "app/nodes/NodeListView.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourProgress.h"
#include "velourui/VelourTextView.h"
#include "velourui/VelourUI.h"

namespace picker_test {
namespace {

// Expected texts are built from the placed string resources, so the checks follow whatever wording
// those resources hold.
std::wstring Text(const wchar_t* id) { return UI::VelourUI::GetString(id); }

// Each test gets a 600x400 popup dialog holding one node list, plus the shipped resources that
// PickerTest sets up.
class NodeListTest : public PickerTest {
protected:
    void SetUp() override {
        dialog_ = new UI::CVelourDialog();
        // An ASSERT in SetUp stops the test before its body runs, so no test works against a
        // dialog that failed to be created.
        ASSERT_TRUE(dialog_->Create(HWND(), WS_POPUP));
        ::SetWindowPos(dialog_->GetHWND(), HWND(), 0, 0, 600, 400, SWP_NOZORDER | SWP_NOACTIVATE);
        list_ = new CNodeListView(dialog_);
        list_->SetRect(UI::CRect(0, 0, 600, 400));
    }
    // The default delay of 65536 is shown as "--" in red by FormatDelay. The load of 40 is what
    // the load bar check later expects.
    ServerNode* Node(const std::wstring& ip, int32_t index, const std::wstring& code, int32_t delay = 65536) {
        auto node = std::make_unique<ServerNode>();
        node->ip = ip;
        node->name = L"node " + ip;
        node->index = index;
        node->code = code;
        node->delay = delay;
        node->load = 40;
        table_[node->ip] = node.get();  // the key views the node's own address
        // Moving the unique_ptr does not move the node, so the raw pointer kept in table_ stays
        // valid for as long as nodes_ lives.
        nodes_.push_back(std::move(node));
        return nodes_.back().get();
    }
    // NodeIpOf maps each child of the list back to its address, so the returned vector keeps the
    // display order.
    std::vector<std::wstring> RowIps() {
        std::vector<std::wstring> ips;
        for (int32_t i = 0; i < static_cast<int32_t>(list_->GetAllChild().size()); ++i)
            ips.push_back(CNodeListView::NodeIpOf(list_->GetChildByIndex(i)));
        return ips;
    }
    // Both the row and its child are dereferenced without a check, so each test names only rows
    // and ids it has already loaded.
    std::wstring Column(const std::wstring& ip, int32_t id) { return list_->RowOf(ip)->GetChildById(id)->GetText(); }

    UI::CVelourDialog* dialog_ = nullptr;
    CNodeListView* list_ = nullptr;
    std::vector<std::unique_ptr<ServerNode>> nodes_;
    ServerNodeTable table_;
};

// The cases trace the limits: 300 is the last black delay and 301 the first red one. 1000 still
// shows a number, while 1001 and 65536 show "--" in red. 0 and -1 show "--" in black.
TEST(NodeColumns, DelayTextAndColour) {
    struct Case {
        int32_t delay;
        const wchar_t* text;
        const wchar_t* color;
    };
    const Case cases[] = {
        {1000, L"1000 ms", L"ID_COLOR_RED"}, {300, L"300 ms", L"ID_COLOR_BLACK"}, {301, L"301 ms", L"ID_COLOR_RED"},
        {1, L"1 ms", L"ID_COLOR_BLACK"},     {0, L"--", L"ID_COLOR_BLACK"},       {-1, L"--", L"ID_COLOR_BLACK"},
        {65536, L"--", L"ID_COLOR_RED"},     {1001, L"--", L"ID_COLOR_RED"},
    };
    for (const Case& c : cases) {
        const ColumnText t = FormatDelay(c.delay);
        // The delay is streamed with each failure so the failing case can be told apart inside the
        // loop.
        EXPECT_EQ(t.text, c.text) << c.delay;
        EXPECT_EQ(t.color, c.color) << c.delay;
    }
}

// 90000 s is 90000 / 86400 = 1.0417 days, shown with two decimals as "1.04". 7200 s is 2.00 hours.
// The expected colours put 30 days in black and the shorter times in red.
TEST_F(NodeListTest, TimeLeftOfPrivateNodes) {
    struct Case {
        int32_t expire;
        std::wstring text;
        const wchar_t* color;
    };
    const Case cases[] = {
        {90000, L"1.04" + Text(L"IDS_DAY"), L"ID_COLOR_RED"},
        {30 * 86400, L"30.00" + Text(L"IDS_DAY"), L"ID_COLOR_BLACK"},
        {7200, L"2.00" + Text(L"IDS_HOUR"), L"ID_COLOR_RED"},
        {0, Text(L"IDS_EXPIRED"), L"ID_COLOR_RED"},
    };
    // Without this, a missing expired string would make the 0 case compare an empty text with an
    // empty text and pass without testing anything.
    ASSERT_FALSE(Text(L"IDS_EXPIRED").empty());
    for (const Case& c : cases) {
        const ColumnText t = FormatTimeLeft(c.expire);
        EXPECT_EQ(t.text, c.text) << c.expire;
        EXPECT_EQ(t.color, c.color) << c.expire;
    }
}

// The nodes are added with indexes 5, 1, 3, 9, while both expectations list them by ascending
// index. The second argument is a country code whose nodes are left out: with "US" both US nodes
// go and the node with index 9 appears.
TEST_F(NodeListTest, RowsComeInReplyOrderWithoutTheExcludedCountry) {
    Node(L"10.0.0.5", 5, L"US");
    Node(L"10.0.0.1", 1, L"JP");
    Node(L"10.0.0.3", 3, L"US");
    Node(L"10.0.0.9", 9, L"");
    list_->ShowNodes(table_, L"");
    EXPECT_EQ(RowIps(), (std::vector<std::wstring>{L"10.0.0.1", L"10.0.0.3", L"10.0.0.5"}));
    list_->ShowNodes(table_, L"US");
    EXPECT_EQ(RowIps(), (std::vector<std::wstring>{L"10.0.0.1", L"10.0.0.9"}));
}

TEST_F(NodeListTest, PingResultsReachTheirRowsOnly) {
    Node(L"10.0.0.1", 1, L"JP");
    Node(L"10.0.0.2", 2, L"JP", 80);
    // In selection mode LoadServerNodes has finished by the time it returns, as the IsLoading
    // check right after it shows.
    list_->SetListMode(NODE_LIST_SELECT);
    list_->LoadServerNodes(table_);
    EXPECT_FALSE(list_->IsLoading());
    EXPECT_EQ(Column(L"10.0.0.1", 100012), L"--");
    EXPECT_EQ(Column(L"10.0.0.2", 100012), L"80 ms");
    list_->UpdateDelay(42, true, L"10.0.0.1");
    // A result for an address with no row must neither add a row nor touch another row.
    list_->UpdateDelay(42, true, L"10.9.9.9");  // no row: ignored
    EXPECT_EQ(Column(L"10.0.0.1", 100012), L"42 ms");
    // The load bar of a selection row stays as it was.
    auto* bar = dynamic_cast<UI::CVelourProgress*>(list_->RowOf(L"10.0.0.1")->GetChildById(100013));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->GetPos(), 40u);
    // A rebuild forgets the rows of addresses no longer listed.
    table_.erase(L"10.0.0.1");
    list_->LoadServerNodes(table_);
    EXPECT_EQ(list_->RowOf(L"10.0.0.1"), nullptr);
    // A late result for the dropped address must not bring its row back, which RowIps confirms.
    list_->UpdateDelay(7, true, L"10.0.0.1");
    EXPECT_EQ(RowIps(), (std::vector<std::wstring>{L"10.0.0.2"}));
}

TEST_F(NodeListTest, BridgeRowsShowDirectAndReplyDelays) {
    Node(L"10.0.0.1", 1, L"JP", 120);
    Node(L"10.0.0.2", 2, L"KR");
    list_->SetListMode(NODE_LIST_BRIDGE);
    list_->ShowNodes(table_, L"");
    list_->ApplyBridgeDelays({{L"10.0.0.2", 35}, {L"10.7.7.7", 5}});
    EXPECT_EQ(Column(L"10.0.0.1", 100012), L"120 ms");
    EXPECT_EQ(Column(L"10.0.0.1", 100013), L"--");  // no reply for it: the row's "--" stays
    EXPECT_EQ(Column(L"10.0.0.2", 100013), L"35 ms");
    // Kept for the next rebuild.
    list_->ShowNodes(table_, L"");
    EXPECT_EQ(Column(L"10.0.0.2", 100013), L"35 ms");
    // UpdateDelay writes the column with id 100012 and leaves the applied bridge value in place.
    list_->UpdateDelay(9, true, L"10.0.0.2");
    EXPECT_EQ(Column(L"10.0.0.2", 100012), L"9 ms");
}

TEST_F(NodeListTest, PrivateRows) {
    std::vector<std::unique_ptr<PrivateNode>> nodes;
    nodes.push_back(std::make_unique<PrivateNode>());
    nodes.back()->ip = L"10.1.1.1";
    nodes.back()->name = L"mine";
    nodes.back()->expire = 7200;
    list_->LoadPrivateNodes(nodes);
    // The column with id 100013 uses the same time-left text that FormatTimeLeft gives for 7200 s.
    EXPECT_EQ(Column(L"10.1.1.1", 100014), L"10.1.1.1");
    EXPECT_EQ(Column(L"10.1.1.1", 100013), L"2.00" + Text(L"IDS_HOUR"));
    nodes.clear();
    // Loading an empty vector removes every row and switches the list to its empty-list tip.
    list_->LoadPrivateNodes(nodes);
    EXPECT_TRUE(list_->GetAllChild().empty());
    EXPECT_EQ(list_->GetEmptyTips(), Text(L"IDS_USER_HOST_ISEMPTY"));
}

// A private row in the width it gets (the main window's narrow list, the node
// dialog's wider one): no column is drawn over another, each stays inside
// the row, and the time left and the address are shown whole.
TEST_F(NodeListTest, PrivateRowColumnsFitTheirWidth) {
    std::vector<std::unique_ptr<PrivateNode>> nodes;
    nodes.push_back(std::make_unique<PrivateNode>());
    nodes.back()->ip = L"203.0.113.200";
    nodes.back()->name = L"Tokyo private node";
    nodes.back()->comment = L"the office's own line";
    nodes.back()->expire = 86399;  // the longest hour text: 24.00 hours
    // Each pass resizes the list and then reloads, so the rows are laid out again for that width.
    for (int32_t width : {208, 280, 420}) {
        SCOPED_TRACE(width);
        list_->SetRect(UI::CRect(0, 0, width, 400));
        list_->LoadPrivateNodes(nodes);
        UI::CVelourView* row = list_->RowOf(L"203.0.113.200");
        ASSERT_NE(row, nullptr);
        const UI::CRect rowRect = row->GetRect();
        ASSERT_EQ(rowRect.Width(), width);
        std::vector<UI::CRect> shown;
        for (int32_t id : {100011, 100012, 100013, 100014}) {
            UI::CVelourView* column = row->GetChildById(id);
            ASSERT_NE(column, nullptr) << id;
            const UI::CRect r = column->GetRect();
            EXPECT_GE(r.left, rowRect.left) << id;
            EXPECT_LE(r.right, rowRect.right) << id;
            EXPECT_GE(r.top, rowRect.top) << id;
            EXPECT_LE(r.bottom, rowRect.bottom) << id;
            // Two half-open rectangles overlap only when each starts before the other ends on both
            // axes. Columns that merely touch, where one's right equals the other's left, pass.
            for (const UI::CRect& o : shown)
                EXPECT_FALSE(r.left < o.right && o.left < r.right && r.top < o.bottom && o.top < r.bottom)
                    << id << " lies over another column";
            shown.push_back(r);
        }
        for (int32_t id : {100013, 100014}) {
            auto* column = dynamic_cast<UI::CVelourTextView*>(row->GetChildById(id));
            ASSERT_NE(column, nullptr) << id;
            // The text is measured in the column's own font style. A width larger than the column
            // means the text would be drawn clipped.
            const UI::CSize text = UI::VelourUI::MesureSize(RECT{}, column->GetText(), column->GetFontStyle(), FALSE);
            EXPECT_LE(text.cx, column->GetRect().Width()) << id << ": " << column->GetText() << " is cut";
        }
    }
}

}  // namespace
}  // namespace picker_test
