// A page's select list as the library shows it: the highlight follows the
// pointer and the keys on the screen at once, and the list stays opaque
// with its border when it scrolls.
#include <gtest/gtest.h>

#include "../../src/velourui/browser/PageUI.h"
#include "lists_support.h"
#include "plat/user.h"
#include "plat/user_headless.h"
#include "velourui/VelourListView.h"

#include <cstdlib>
#include <string>
#include <vector>

using namespace UI;
using namespace lists_test;

namespace {

std::string ShippedLayout(const std::string& name) {
    return velour_test::ReadFile(std::string(VELOUR_SOURCE_DIR) + "/res/VelourUI/layout/" + name);
}

bool NearPixel(uint32_t pixel, uint32_t want) {
    for (int shift : {24, 16, 8, 0})
        if (std::abs(static_cast<int>((pixel >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF)) > 3)
            return false;
    return true;
}

constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kHighlight = 0xFFCBDEF5;  // the translucent blue over white
constexpr uint32_t kLine = 0xFFDDDDDD;

class SelectListTest : public ListsTest {
protected:
    SelectListTest() {
        velour_test::WriteFile(m_res.Library("layout\\ComboBoxBar.xml"), ShippedLayout("ComboBoxBar.xml"));
        velour_test::WriteFile(m_res.Library("layout\\ComboBoxItem.xml"), ShippedLayout("ComboBoxItem.xml"));
        velour_test::WriteFile(m_res.Library("layout\\VScrollBar.xml"), ShippedLayout("VScrollBar.xml"));
        // The thumb as the shipped one is listed: three frames with ends that keep their size.
        StripImage("ScrollThumbV.png", {Opaque(150, 150, 150), Opaque(120, 120, 120), Opaque(90, 90, 90)}, 10, 30,
                   "0,5,0,5");
        Colors("<Color Id=\"ID_COLOR_WHITE\">255,255,255</Color><Color Id=\"ID_COLOR_LINE\">221,221,221</Color>"
               "<Color Id=\"ID_COLOR_TEXT\">51,51,51</Color><Color Id=\"ID_COLOR_DEFAULT4\">60,33,114,214</Color>");
    }
    ~SelectListTest() override {
        for (HWND list : page_ui::OpenSelects()) page_ui::CloseSelect(list);
        lists_test::Pump();
    }
    // A list of n options under a select at (100, 100), the one at selected
    // chosen; the list's window once it is ready.
    HWND Open(int n, int selected) {
        std::vector<page_ui::SelectRow> rows;
        for (int i = 0; i < n; ++i) {
            page_ui::SelectRow row;
            row.text = L"Option " + std::to_wstring(i);
            row.selected = i == selected;
            rows.push_back(row);
        }
        return Open(rows);
    }
    HWND Open(const std::vector<page_ui::SelectRow>& rows) {
        ::ShowWindow(Dialog()->GetHWND(), SW_SHOW);
        const HWND list = page_ui::ShowSelect(Dialog()->GetHWND(), CRect(100, 100, 300, 124), rows,
                                              [this](int32_t index) { m_picked = index; });
        lists_test::Pump();
        ::GetWindowRect(list, &m_window);
        return list;
    }
    // The shown pixel (0xAARRGGBB) of the list's window at a screen point.
    uint32_t ShownAt(HWND list, int32_t x, int32_t y) {
        int32_t width = 0, height = 0;
        std::vector<uint32_t> pixels;
        plat::headless::GetWindowPixels(list, &width, &height, &pixels);
        x -= m_window.left;
        y -= m_window.top;
        if (x < 0 || y < 0 || x >= width || y >= height) return 0;
        return pixels[static_cast<size_t>(y) * width + x];
    }
    static POINT RowCentre(HWND list, int option) {
        const CRect r = page_ui::SelectRowRect(list, option);
        return POINT{r.left + 4, (r.top + r.bottom) / 2};
    }
    // The leftmost text pixel of an option's row, in screen x; -1 for none.
    int32_t TextLeftOf(HWND list, int option) {
        const CRect r = page_ui::SelectRowRect(list, option);
        for (int32_t x = r.left + 1; x < r.right - 1; ++x)
            for (int32_t y = r.top + 2; y < r.bottom - 2; ++y) {
                const uint32_t pixel = ShownAt(list, x, y);
                if (((pixel >> 16) & 0xFF) < 160 && ((pixel >> 8) & 0xFF) < 160) return x;
            }
        return -1;
    }
    RECT m_window{};
    int32_t m_picked = -2;
};

TEST_F(SelectListTest, TheHoveredRowAndTheKeysShowAtOnceOverWhiteWithABorder) {
    const HWND list = Open(4, 2);
    ASSERT_TRUE(list);
    EXPECT_EQ(page_ui::SelectHighlighted(list), 2);
    EXPECT_TRUE(NearPixel(ShownAt(list, RowCentre(list, 2).x, RowCentre(list, 2).y), kHighlight));
    // The pointer on the second row.
    const POINT second = RowCentre(list, 1);
    plat::headless::MouseMove(second.x, second.y);
    lists_test::Pump();
    EXPECT_EQ(page_ui::SelectHighlighted(list), 1);
    EXPECT_TRUE(NearPixel(ShownAt(list, second.x, second.y), kHighlight)) << std::hex << ShownAt(list, second.x, second.y);
    EXPECT_TRUE(NearPixel(ShownAt(list, RowCentre(list, 2).x, RowCentre(list, 2).y), kWhite));
    // Down and Up, given by the page's view, move it on the screen.
    EXPECT_TRUE(page_ui::SelectKeyDown(list, VK_DOWN));
    EXPECT_EQ(page_ui::SelectHighlighted(list), 2);
    EXPECT_TRUE(NearPixel(ShownAt(list, RowCentre(list, 2).x, RowCentre(list, 2).y), kHighlight));
    EXPECT_TRUE(NearPixel(ShownAt(list, second.x, second.y), kWhite));
    EXPECT_TRUE(page_ui::SelectKeyDown(list, VK_UP));
    EXPECT_TRUE(page_ui::SelectKeyDown(list, VK_UP));
    EXPECT_EQ(page_ui::SelectHighlighted(list), 0);
    EXPECT_TRUE(NearPixel(ShownAt(list, RowCentre(list, 0).x, RowCentre(list, 0).y), kHighlight));
    // A hairline border all round.
    const int32_t midY = (m_window.top + m_window.bottom) / 2;
    EXPECT_TRUE(NearPixel(ShownAt(list, m_window.left, midY), kLine)) << std::hex << ShownAt(list, m_window.left, midY);
    EXPECT_TRUE(NearPixel(ShownAt(list, m_window.right - 1, midY), kLine));
    EXPECT_TRUE(NearPixel(ShownAt(list, m_window.left + 20, m_window.bottom - 1), kLine));
    // Return picks the highlighted option.
    EXPECT_TRUE(page_ui::SelectKeyDown(list, VK_RETURN));
    lists_test::Pump();
    EXPECT_EQ(m_picked, 0);
}

TEST_F(SelectListTest, ALongListScrolledWithTheWheelStaysOpaqueAndItsHoveredRowReadable) {
    const HWND list = Open(60, 0);
    ASSERT_TRUE(list);
    const int32_t cx = (m_window.left + m_window.right) / 2;
    const int32_t cy = (m_window.top + m_window.bottom) / 2;
    plat::headless::MouseMove(cx, cy);
    lists_test::Pump();
    for (int i = 0; i < 4; ++i) {
        plat::headless::MouseWheel(-WHEEL_DELTA, cx, cy);
        lists_test::Pump();
    }
    // The pointer has not moved: the row now under it is marked all the same.
    const int32_t hovered = page_ui::SelectHighlighted(list);
    EXPECT_GT(hovered, 8);  // scrolled down
    int32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(plat::headless::GetWindowPixels(list, &width, &height, &pixels));
    int32_t seeThrough = 0;
    for (uint32_t p : pixels)
        if ((p >> 24) != 0xFF) ++seeThrough;
    EXPECT_EQ(seeThrough, 0);
    EXPECT_TRUE(NearPixel(ShownAt(list, m_window.left + 4, cy), kHighlight)) << std::hex << ShownAt(list, m_window.left + 4, cy);
}

TEST_F(SelectListTest, OnlyAGroupsOwnOptionsStandInUnderItsLabel) {
    plat::headless::MouseMove(1500, 900);  // no row under the pointer
    auto row = [](const wchar_t* text, bool group, bool member) {
        page_ui::SelectRow r;
        r.text = text;
        r.group = group;
        r.member = member;
        return r;
    };
    const HWND list = Open({row(L"Elder", false, false), row(L"More", true, false), row(L"Elm", false, true),
                            row(L"Ebony", false, true), row(L"Eucalyptus", false, false)});
    ASSERT_TRUE(list);
    const int32_t before = TextLeftOf(list, 0);
    ASSERT_GT(before, 0);
    EXPECT_GE(TextLeftOf(list, 1), before + 8);  // in the group
    EXPECT_GE(TextLeftOf(list, 2), before + 8);
    EXPECT_NEAR(TextLeftOf(list, 3), before, 2);  // after it
}

// A list longer than its window shows a scroll bar at its right edge; a
// short one shows none.
TEST_F(SelectListTest, AListLongerThanItsWindowShowsAScrollBar) {
    for (const auto& [count, bar] : {std::pair{40, true}, std::pair{4, false}}) {
        SCOPED_TRACE(count);
        const HWND list = Open(count, count - 1);  // the chosen row away from the top
        ASSERT_TRUE(list);
        plat::headless::MouseMove(1500, 900);
        lists_test::Pump();
        int32_t marked = 0;
        for (int32_t y = m_window.top + 2; y < m_window.bottom - 2; ++y) {
            const uint32_t pixel = ShownAt(list, m_window.right - 4, y);
            if (!NearPixel(pixel, kWhite) && !NearPixel(pixel, kHighlight)) ++marked;
        }
        if (bar)
            EXPECT_GT(marked, 10);
        else
            EXPECT_EQ(marked, 0);
        page_ui::CloseSelect(list);
        lists_test::Pump();
    }
}

}  // namespace
