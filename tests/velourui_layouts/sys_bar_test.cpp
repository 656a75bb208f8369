// The system-button bar: buttons from the dialog's words, their images and
// tips from their Ids, the second image set over a light picture, and the
// close button's rounded highlight.
#include "canvas.h"
#include "dialog_support.h"
#include "image_fixture.h"
#include "layouts_support.h"

#include "velourui/ConfigManager.h"
#include "velourui/ImageManager.h"
#include "velourui/StringManager.h"
#include "velourui/VelourSysBar.h"

#include <vector>

namespace layouts_test {
namespace {

using UI::CRect;
using UI::CVelourView;

// Frames side by side, one colour each.
std::string Frames(int32_t width, int32_t height, const std::vector<plat::Color>& colours) {
    // The image is width × count wide. Frame i fills the strip from x = width × i, so equal frames
    // can be cut when image.xml lists a Frame count.
    plat::Image image(width * static_cast<int32_t>(colours.size()), height);
    {
        plat::Graphics g(&image);
        for (size_t i = 0; i < colours.size(); ++i)
            g.FillRectangle(plat::SolidBrush(colours[i]), plat::Rect{width * static_cast<int32_t>(i), 0, width, height});
    }
    std::vector<uint8_t> bytes;
    image.SaveToMemory(plat::ImageFormat::Png, &bytes);
    return std::string(bytes.begin(), bytes.end());
}

class SysBarTest : public ResourceTest {
protected:
    SysBarTest() {
        const plat::Color red(200, 0, 0), green(0, 200, 0), blue(0, 0, 200);
        // Min and Max come as a red first set and a blue second set. Close has three 20-pixel
        // frames, red, green and blue, and its second set has them reversed.
        Write("image\\Min.png", velour_test::Png(10, 8, red), true);
        Write("image\\Min2.png", velour_test::Png(10, 8, blue), true);
        Write("image\\Max.png", velour_test::Png(12, 8, red), true);
        Write("image\\Max2.png", velour_test::Png(12, 8, blue), true);
        Write("image\\Close.png", Frames(20, 20, {red, green, blue}), true);
        Write("image\\Close2.png", Frames(20, 20, {blue, green, red}), true);
        Write("value\\image.xml", "<I><I Name=\"Close.png\" Frame=\"3\"/><I Name=\"Close2.png\" Frame=\"3\"/></I>",
              true);
        // Only the maximise and restore tips are in the table; the other keys are shown as they
        // are.
        Write("string\\zh-CN\\string.xml",
              "<Strings><S Id=\"IDS_MAX_TIPS\">Maximise</S><S Id=\"IDS_RESTORE_TIPS\">Restore</S></Strings>", true);
        Config("");
    }
    ~SysBarTest() override {
        UI::CImageManager::ReleaseInstance();
        delete UI::CConfigManager::GetInstance();
    }
    // Writes config.xml with the given entries, then drops the config manager and releases the
    // image and string managers, so the next use reads the new files.
    void Config(const std::string& entries) {
        Write("value\\config.xml", "<Config>" + entries + "</Config>");
        delete UI::CConfigManager::GetInstance();
        UI::CImageManager::ReleaseInstance();
        UI::CStringManager::ReleaseInstance();
    }
};

// The bar's child ids, in child order.
std::vector<int32_t> Ids(CVelourView* bar) {
    std::vector<int32_t> ids;
    for (CVelourView* child : bar->GetAllChild())
        ids.push_back(child->GetId());
    return ids;
}

TEST_F(SysBarTest, WordsMakeButtonsLeftToRightAtTheTopRightCorner) {
    Config("<DialogSysButtonTopOffset>3</DialogSysButtonTopOffset>"
           "<DialogSysButtonRightOffset>5</DialogSysButtonRightOffset>");
    DialogHolder dialog;
    ASSERT_NE(dialog.get(), nullptr);
    // The expected style is the current one with both boxes cleared. SetSysButton has to add them
    // back for the MIN and MAX words.
    const DWORD style = dialog->GetStyle() & ~DWORD(WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
    dialog->ModifyStyle(WS_MINIMIZEBOX | WS_MAXIMIZEBOX, 0);
    UI::CVelourSysBar* bar = UI::CVelourSysBar::SetSysButton(L"MIN;MAX;CLOSE", dialog.get());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->GetParent(), dialog.get());
    // Buttons come out in word order, left to right.
    EXPECT_EQ(Ids(bar), (std::vector<int32_t>{110003, 110001, 110000}));
    // The close button is made as its own class.
    EXPECT_NE(dynamic_cast<UI::CVelourCloseButton*>(bar->GetAllChild()[2]), nullptr);
    EXPECT_EQ(dialog->GetStyle(), style | WS_MINIMIZEBOX | WS_MAXIMIZEBOX);

    dialog->SetRect(CRect(0, 0, 400, 300));
    const CRect client = dialog->GetClientRect();
    // As wide as its buttons (10 + 12 + one 20-pixel frame), as high as the tallest.
    EXPECT_EQ(bar->GetRect(), CRect(client.right - 5 - 42, client.top + 3, client.right - 5, client.top + 23));
    const CRect r = bar->GetRect();
    // Buttons shorter than the 20-pixel bar are centred: (20 − 8) / 2 = 6, so min spans top+6 to
    // top+14.
    EXPECT_EQ(bar->GetAllChild()[0]->GetRect(), CRect(r.left, r.top + 6, r.left + 10, r.top + 14));
    EXPECT_EQ(bar->GetAllChild()[1]->GetRect(), CRect(r.left + 10, r.top + 6, r.left + 22, r.top + 14));
    // Close takes the full bar height, from 22 pixels in to the right edge.
    EXPECT_EQ(bar->GetAllChild()[2]->GetRect(), CRect(r.left + 22, r.top, r.right, r.bottom));
}

TEST_F(SysBarTest, WordsAreCaseSensitiveAndRepeatedWordsRepeatButtons) {
    DialogHolder dialog;
    ASSERT_NE(dialog.get(), nullptr);
    dialog->ModifyStyle(WS_MINIMIZEBOX, 0);
    // The wrong-case words "min" and "Close", and the empty word between the two semicolons, make
    // no button. The repeated PIN makes two buttons.
    UI::CVelourSysBar* bar = UI::CVelourSysBar::SetSysButton(L"min;CLOSE;;Close;PIN;PIN;MENU;FEED;HELP;VELOUR",
                                                              dialog.get());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(Ids(bar), (std::vector<int32_t>{110000, 110005, 110005, 110007, 110008, 110009, 110004}));
    // With no exact "MIN" word, the minimise box stays off.
    EXPECT_EQ(dialog->GetStyle() & WS_MINIMIZEBOX, 0u);
}

TEST_F(SysBarTest, ImageAndTipsFollowTheIdAlone) {
    UI::CVelourSysBar bar;
    CVelourView* button = UI::CVelourSysBar::CreateSysButton(UI::ID_SYSBTN_MAX, &bar);
    ASSERT_NE(button, nullptr);
    // These values are not kept; the image and tips are read back from the id.
    button->SetImage(L"Other.png");
    button->SetTips(L"other");
    EXPECT_EQ(button->GetImage(), L"Max.png");
    EXPECT_EQ(button->GetTips(), L"Maximise");
    // Changing the id changes both the image and the tips at once.
    button->SetId(UI::ID_SYSBTN_RESTORE);
    EXPECT_EQ(button->GetImage(), L"Restore.png");
    EXPECT_EQ(button->GetTips(), L"Restore");

    const struct {
        UINT id;
        const wchar_t* image;
        const wchar_t* tips;  // missing from the string table: shown as is
    } table[] = {{UI::ID_SYSBTN_CLOSE, L"Close.png", L"IDS_CLOSE_TIPS"},
                 {UI::ID_SYSBTN_MIN, L"Min.png", L"IDS_MIN_TIPS"},
                 {UI::ID_SYSBTN_VELOUR, L"Velour.png", L"IDS_VELOUR_TIPS"},
                 {UI::ID_SYSBTN_TOPMOST, L"TopMost.png", L"IDS_TOP_MOST_TIPS"},
                 {UI::ID_SYSBTN_NOTOPMOST, L"NoTopMost.png", L"IDS_NO_TOP_MOST_TIPS"},
                 {UI::ID_SYSBTN_MENU, L"Menu.png", L"IDS_MEMU_TIPS"},
                 {UI::ID_SYSBTN_FEED, L"Feed.png", L"IDS_FEEDBACK_TIPS"},
                 {UI::ID_SYSBTN_HELP, L"Help.png", L"IDS_HELP_TIPS"}};
    for (const auto& row : table) {
        button->SetId(static_cast<int32_t>(row.id));
        EXPECT_EQ(button->GetImage(), row.image);
        EXPECT_EQ(button->GetTips(), row.tips);
    }
}

TEST_F(SysBarTest, ALightPictureUnderTheBarSelectsTheSecondImageSet) {
    UI::CVelourSysBar bar;
    CVelourView* min = UI::CVelourSysBar::CreateSysButton(UI::ID_SYSBTN_MIN, &bar);
    bar.SetRect(CRect(0, 0, 10, 8));
    MemoryCanvas canvas(10, 8);

    // On a white canvas the bar flags a light picture, and the button switches to Min2.png, drawn
    // blue.
    canvas.Fill(kWhite);
    bar.DrawForeground(canvas.DC());
    EXPECT_TRUE(bar.GetBarFlag());
    EXPECT_EQ(min->GetImage(), L"Min2.png");
    EXPECT_EQ(canvas.At(5, 4), kBlue);

    // A black canvas switches back to the first set, drawn red.
    canvas.Fill(kBlack);
    bar.DrawForeground(canvas.DC());
    EXPECT_FALSE(bar.GetBarFlag());
    EXPECT_EQ(min->GetImage(), L"Min.png");
    EXPECT_EQ(canvas.At(5, 4), kRed);
}

TEST_F(SysBarTest, WithADialogRadiusTheHotCloseButtonIsRoundedAtTheTopRightOnly) {
    const struct {
        const char* config;
        UI::ViewState state;
        uint32_t inside;
        uint32_t topRight;
    } cases[] = {
        {"<DialogRadius>8</DialogRadius>", UI::ViewState::Hot, kGreen, 0},
        {"<DialogRadius>8</DialogRadius>", UI::ViewState::Pressed, kBlue, 0},
        {"", UI::ViewState::Hot, kGreen, kGreen},
        {"<DialogRadius>8</DialogRadius>", UI::ViewState::Normal, kRed, kRed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        // Each case rewrites and rereads the config, so the radius is set or absent for that case
        // alone.
        Config(c.config);
        UI::CVelourSysBar bar;
        CVelourView* close = UI::CVelourSysBar::CreateSysButton(UI::ID_SYSBTN_CLOSE, &bar);
        close->SetRect(CRect(10, 10, 30, 30));
        close->SetState(c.state);
        MemoryCanvas canvas(40, 40);
        canvas.Fill(0);
        close->DrawForeground(canvas.DC());
        const uint32_t inside = c.inside;
        // (29, 10) is the top-right pixel of the 20×20 button. With radius 8, a Hot or Pressed
        // button leaves it unpainted. With Normal state or no radius, it is painted.
        EXPECT_EQ(canvas.At(29, 10), c.topRight);
        // The other three corners are painted in every case, so only the top right is rounded.
        EXPECT_EQ(canvas.At(10, 10), inside);
        EXPECT_EQ(canvas.At(20, 20), inside);
        EXPECT_EQ(canvas.At(29, 29), inside);
        EXPECT_EQ(canvas.At(10, 29), inside);
        // Nothing is drawn outside the button's rect.
        EXPECT_EQ(canvas.At(35, 35), 0u);
    }
}

}  // namespace
}  // namespace layouts_test
