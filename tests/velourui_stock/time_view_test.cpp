// The time field: clamping, the buttons' limits, units its layout lacks,
// and the time of a timestamp.
#include "stock_fixture.h"

#include <ctime>

#include "velourui/VelourTimeView.h"

namespace stock_test {
namespace {

using UI::CVelourTimeView;

// One unit of the field: text id, last and next button ids, left offset.
std::string Unit(int text, int last, int next, int left) {
    // The text sits at the top, the last button 25 pixels down, and the next button 40 pixels
    // down, all at the same left offset.
    const std::string l = std::to_string(left);
    return "<VelourTextView Id=\"" + std::to_string(text) + "\" LayoutWidth=\"20\" LayoutHeight=\"20\" AlignParentLeft=\"" +
           l + "\" AlignParentTop=\"0\"/>" + "<VelourButton Id=\"" + std::to_string(last) +
           "\" LayoutWidth=\"20\" LayoutHeight=\"10\" AlignParentLeft=\"" + l + "\" AlignParentTop=\"25\"/>" +
           "<VelourButton Id=\"" + std::to_string(next) + "\" LayoutWidth=\"20\" LayoutHeight=\"10\" AlignParentLeft=\"" +
           l + "\" AlignParentTop=\"40\"/>";
}

class TimeViewTest : public StockTest {
protected:
    // A dialog holding one time field; without seconds when asked.
    CVelourTimeView* Field(bool seconds = true) {
        // Each unit's buttons take the text id + 1 (last) and + 2 (next). Hours use 100001,
        // minutes 100011 and seconds 100021, placed 30 pixels apart.
        std::string units = Unit(100001, 100002, 100003, 0) + Unit(100011, 100012, 100013, 30);
        if (seconds) units += Unit(100021, 100022, 100023, 60);
        Resource("layout\\TimeDialog.xml",
                 "<VelourDialog DefaultWidth=\"200\" DefaultHeight=\"100\"><VelourTimeView Id=\"5\" LayoutWidth=\"100\" "
                 "LayoutHeight=\"60\" AlignParentLeft=\"10\" AlignParentTop=\"10\">" +
                     units + "</VelourTimeView></VelourDialog>");
        // Needed so that the layout just written is read instead of a cached one.
        ReloadResources();
        m_dialog = new UI::CVelourDialog(L"TimeDialog.xml");
        if (!m_dialog->Create(HWND(), WS_POPUP)) return nullptr;
        m_dialog->ShowWindow(SW_SHOW);
        Pump();
        // Yields nullptr if the view with id 5 is not a time view.
        return dynamic_cast<CVelourTimeView*>(m_dialog->GetChildById(5));
    }
    std::wstring Text(int32_t id) { return m_dialog->GetChildById(id)->GetText(); }
    UI::ViewState State(int32_t id) { return m_dialog->GetChildById(id)->GetState(); }
    void Press(int32_t id) {
        const UI::CRect r = m_dialog->GetChildById(id)->GetRect();
        // The button's centre is in client coordinates; the headless click takes screen
        // coordinates.
        POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ::ClientToScreen(m_dialog->GetHWND(), &p);
        plat::headless::Click(plat::headless::Button::Left, p.x, p.y);
        Pump();
    }
    UI::CVelourDialog* m_dialog = nullptr;
};

TEST_F(TimeViewTest, ValuesAreClampedAndTheButtonsAtTheLimitsDisabled) {
    CVelourTimeView* view = Field();
    ASSERT_NE(view, nullptr);
    // Each value is clamped into its range: 25 becomes 23, -3 becomes 0 and 60 becomes 59.
    view->SetTime(25, -3, 60);
    long h = 0, m = 0, s = 0;
    view->GetTime(h, m, s);
    EXPECT_EQ(h, 23);
    EXPECT_EQ(m, 0);
    EXPECT_EQ(s, 59);
    EXPECT_EQ(Text(100001), L"23");
    EXPECT_EQ(Text(100011), L"00");
    EXPECT_EQ(Text(100021), L"59");
    // At 23 the next hour is disabled, at 00 the last minute, and at 59 the next second. The
    // opposite buttons stay usable.
    EXPECT_EQ(State(100003), UI::ViewState::Disabled);
    EXPECT_EQ(State(100012), UI::ViewState::Disabled);
    EXPECT_EQ(State(100023), UI::ViewState::Disabled);
    EXPECT_EQ(State(100002), UI::ViewState::Normal);
    EXPECT_EQ(State(100013), UI::ViewState::Normal);

    // Away from the limits every button is usable again.
    view->SetTime(7, 30, 5);
    EXPECT_EQ(Text(100001), L"07");
    EXPECT_EQ(Text(100021), L"05");
    for (int32_t id : {100002, 100003, 100012, 100013, 100022, 100023})
        EXPECT_EQ(State(id), UI::ViewState::Normal) << id;
}

TEST_F(TimeViewTest, ButtonsStepOneUnitWithoutWrapping) {
    CVelourTimeView* view = Field();
    ASSERT_NE(view, nullptr);
    // Starting from 22:00:58, each press below is checked against the time it should leave.
    view->SetTime(22, 0, 58);
    struct Step {
        int32_t button;
        long hour, minute, second;
    };
    // Each entry gives the button pressed and the whole time expected after it, so a press must
    // change at most one unit.
    const Step steps[] = {
        {100003, 23, 0, 58},  // next hour
        {100003, 23, 0, 58},  // disabled at 23: nothing
        {100012, 23, 0, 58},  // last minute at 00 stays, the hour keeps
        {100013, 23, 1, 58},
        {100023, 23, 1, 59},
        {100023, 23, 1, 59},  // no wrap to 00
        {100002, 22, 1, 59},
        {100022, 22, 1, 58},
    };
    for (const Step& st : steps) {
        Press(st.button);
        long h = 0, m = 0, s = 0;
        view->GetTime(h, m, s);
        EXPECT_EQ(h, st.hour) << st.button;
        EXPECT_EQ(m, st.minute) << st.button;
        EXPECT_EQ(s, st.second) << st.button;
    }
    EXPECT_EQ(Text(100011), L"01");
}

TEST_F(TimeViewTest, UnitWithoutItsChildrenKeepsItsValueUnclamped) {
    // Without seconds, the third unit has no text or buttons.
    CVelourTimeView* view = Field(false);
    ASSERT_NE(view, nullptr);
    view->SetTime(10, 20, 75);
    long h = 0, m = 0, s = 0;
    view->GetTime(h, m, s);
    EXPECT_EQ(h, 10);
    EXPECT_EQ(m, 20);
    // Nothing bounds the seconds here, so 75 comes back as given.
    EXPECT_EQ(s, 75);
}

TEST_F(TimeViewTest, TimestampShowsItsLocalTimeOfDay) {
    CVelourTimeView* view = Field();
    ASSERT_NE(view, nullptr);
    std::tm local{};
    // tm_year counts years since 1900 and tm_mon starts at 0, so this is 15 March 2024. A tm_isdst
    // of -1 lets mktime decide daylight saving.
    local.tm_year = 2024 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 15;
    local.tm_hour = 8;
    local.tm_min = 5;
    local.tm_sec = 9;
    local.tm_isdst = -1;
    // mktime reads the fields as local time, so the field should show 08:05:09 whatever the zone.
    view->SetTimestamp(static_cast<unsigned long long>(std::mktime(&local)));
    EXPECT_EQ(Text(100001), L"08");
    EXPECT_EQ(Text(100011), L"05");
    EXPECT_EQ(Text(100021), L"09");
}

TEST_F(TimeViewTest, BuiltFieldShowsTheTimeOfNow) {
    // Taken before the field is built, so the shown time should not be earlier; up to 5 seconds
    // later is allowed.
    const std::time_t before = std::time(nullptr);
    CVelourTimeView* view = Field();
    ASSERT_NE(view, nullptr);
    std::tm local{};
    ::localtime_r(&before, &local);
    long h = 0, m = 0, s = 0;
    view->GetTime(h, m, s);
    // Within a second or two of now (a minute can turn meanwhile).
    const long shown = h * 3600 + m * 60 + s;
    const long then = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    EXPECT_TRUE(shown - then >= 0 && shown - then <= 5) << shown << " " << then;
}

}  // namespace
}  // namespace stock_test
