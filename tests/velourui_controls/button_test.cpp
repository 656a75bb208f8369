// Buttons: state frames, clicks reported to the owner dialog, the children's
// offset, the menu button's popup point and the hyperlink.
#include "controls_support.h"

#include "velourui/VelourButton.h"
#include "velourui/VelourHyperlink.h"
#include "velourui/VelourUI.h"

namespace controls_test {
namespace {

using UI::CPoint;
using UI::CRect;
using UI::CVelourButton;
using UI::CVelourHyperlink;
using UI::CVelourView;
using UI::ViewState;

// Four distinct opaque colours, one per frame, so the colour sampled at a point tells which frame
// was drawn.
const Pixel kFrames[4] = {Opaque(200, 0, 0), Opaque(0, 200, 0), Opaque(0, 0, 200), Opaque(200, 200, 0)};

// Shifting and then truncating to uint8_t picks one byte per channel, with alpha in the top byte.
// A pixel counts as grey only when it is fully opaque and its three colour bytes are equal.
bool IsGrey(Pixel p) {
    const uint8_t r = p >> 16, g = p >> 8, b = p;
    return r == g && g == b && (p >> 24) == 0xFF;
}

class ButtonTest : public ControlsTest {};

// The table maps a frame count to what each state shows. With three frames, disabled shows frame 0
// in grey; with two, pressed reuses the hot frame 1; with one, every enabled state shows frame 0.
// The button is exactly one 20x10 frame, so its centre (10,5) lies inside the frame that was
// drawn.
TEST_F(ButtonTest, StateImageFramesByFrameCount) {
    // Expected look per state (normal, hot, pressed, disabled): a frame index,
    // or -1 for frame 0 grey.
    const struct {
        int frames;
        int look[4];
    } table[] = {
        {4, {0, 1, 2, 3}},
        {3, {0, 1, 2, -1}},
        {2, {0, 1, 1, -1}},
        {1, {0, 0, 0, -1}},
    };
    for (const auto& row : table) {
        // Each row gets its own file name, because an image once read is kept by its name and a
        // shared name would keep showing the first strip.
        const std::string name = "b" + std::to_string(row.frames) + ".png";
        StripImage(name, std::vector<Pixel>(kFrames, kFrames + row.frames), 20, 10);
        CVelourButton button;
        button.SetImage(plat::Utf8ToWide(name));
        button.SetRect(CRect(0, 0, 20, 10));
        const ViewState states[4] = {ViewState::Normal, ViewState::Hot, ViewState::Pressed, ViewState::Disabled};
        for (int s = 0; s < 4; ++s) {
            button.SetState(states[s]);
            Canvas canvas(20, 10);
            button.DrawForeground(canvas.DC());
            const Pixel p = canvas.At(10, 5);
            if (row.look[s] < 0)
                EXPECT_TRUE(IsGrey(p)) << row.frames << " frames, state " << s;
            else
                EXPECT_EQ(p, kFrames[row.look[s]]) << row.frames << " frames, state " << s;
        }
    }
    // Five frames is no state image: nothing is drawn. ShowLoading draws
    // nothing either.
    StripImage("b5.png", {kFrames[0], kFrames[1], kFrames[2], kFrames[3], kFrames[0]}, 20, 10);
    CVelourButton button;
    button.SetRect(CRect(0, 0, 20, 10));
    button.SetImage(L"b5.png");
    Canvas canvas(20, 10);
    button.DrawForeground(canvas.DC());
    // A pixel nothing was drawn to reads 0, so this shows the five-frame image was not drawn at
    // all.
    EXPECT_EQ(canvas.At(10, 5), 0u);
    button.SetImage(L"b4.png");
    button.SetShowLoading(TRUE);
    button.DrawForeground(canvas.DC());
    // The same canvas is drawn on again, so a 0 here also shows that the loading state drew
    // nothing over it.
    EXPECT_EQ(canvas.At(10, 5), 0u);
}

// The id 110000 is larger than 65535, so a wParam equal to it shows the id was posted whole rather
// than cut to 16 bits. The lParam carries the button itself. After a click the button is Hot,
// since the pointer is still over it.
TEST_F(ButtonTest, ClicksPostTheWholeIdToTheOwner) {
    Layout("Buttons.xml",
           "<R><VelourButton Id=\"110000\" LayoutWidth=\"40\" LayoutHeight=\"20\" AlignParentLeft=\"0\" "
           "AlignParentTop=\"0\"/>"
           "<VelourButton Id=\"0\" Name=\"zero\" LayoutWidth=\"40\" LayoutHeight=\"20\" AlignParentLeft=\"50\" "
           "AlignParentTop=\"0\"/></R>");
    Build("Buttons.xml");
    auto* button = ViewAs<CVelourButton>(110000);
    ASSERT_NE(button, nullptr);
    Click(button);
    EXPECT_EQ(button->GetState(), ViewState::Hot);
    Pump();
    auto commands = Messages(WM_COMMAND);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].wParam, 110000u);
    EXPECT_EQ(commands[0].lParam, reinterpret_cast<LPARAM>(button));

    // A double click is a second click.
    Dialog()->messages.clear();
    BOOL handled = FALSE;
    button->HandleLButtonDown(Centre(button), handled);
    button->HandleLButtonUp(Centre(button));
    handled = FALSE;
    // The double click is handled and, with its following release, posts a second command. The
    // count of 2 covers the plain click before it and this one.
    button->HandleLButtonDblClk(Centre(button), handled);
    EXPECT_TRUE(handled);
    button->HandleLButtonUp(Centre(button));
    Pump();
    EXPECT_EQ(Messages(WM_COMMAND).size(), 2u);

    // Id 0 never posts.
    Dialog()->messages.clear();
    // The id 0 button is the last child in the layout, so it is taken from the end of the child
    // list rather than looked up by id.
    CVelourView* zero = Dialog()->GetAllChild().back();
    Click(zero);
    Pump();
    EXPECT_TRUE(Messages(WM_COMMAND).empty());
}

TEST_F(ButtonTest, AReleaseWithoutAPressPostsNothing) {
    Layout("One.xml", "<R><VelourButton Id=\"7\" LayoutWidth=\"40\" LayoutHeight=\"20\"/></R>");
    Build("One.xml");
    auto* button = ViewAs<CVelourButton>(7);
    ASSERT_NE(button, nullptr);
    // Pressed elsewhere: the button is only hot when the release comes.
    button->HandleMouseEnter();
    button->HandleLButtonUp(Centre(button));
    EXPECT_EQ(button->GetState(), ViewState::Hot);
    // A leave between press and release cancels the click.
    BOOL handled = FALSE;
    button->HandleLButtonDown(Centre(button), handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(button->GetState(), ViewState::Pressed);
    button->HandleMouseLeave();
    EXPECT_EQ(button->GetState(), ViewState::Normal);
    // After the leave has cancelled the press, the release keeps the button Normal and does not
    // turn the earlier press into a click.
    button->HandleLButtonUp(Centre(button));
    EXPECT_EQ(button->GetState(), ViewState::Normal);
    Pump();
    EXPECT_TRUE(Messages(WM_COMMAND).empty());
    // A leave leaves a disabled button alone.
    button->SetState(ViewState::Disabled);
    button->HandleMouseLeave();
    EXPECT_EQ(button->GetState(), ViewState::Disabled);
}

// The face strip has three identical frames, so every state draws the same face colour. The child
// is a 10x4 block whose ID_COLOR_MARK, 0,0,200, equals kFrames[2], so column 2 can be scanned for
// the first row of the mark.
TEST_F(ButtonTest, PressDownOffsetMovesTheChildrenNotTheImage) {
    StripImage("face.png", {kFrames[0], kFrames[0], kFrames[0]}, 40, 20);
    Colors("<C Id=\"ID_COLOR_MARK\">0,0,200</C>");
    Layout("Offset.xml",
           "<R><VelourButton Id=\"1\" Image=\"face.png\" PressDownOffset=\"1\" MouseOverOffset=\"3\" "
           "LayoutWidth=\"40\" LayoutHeight=\"20\" AlignParentLeft=\"0\" AlignParentTop=\"0\">"
           "<VelourLayout Color=\"ID_COLOR_MARK\" LayoutWidth=\"10\" LayoutHeight=\"4\" AlignParentLeft=\"0\" "
           "AlignParentTop=\"0\"/></VelourButton></R>");
    Build("Offset.xml");
    auto* button = ViewAs<CVelourButton>(1);
    ASSERT_NE(button, nullptr);
    // The rect is set again so that the button starts at the canvas origin and the row found is
    // the offset itself.
    button->SetRect(CRect(0, 0, 40, 20));
    EXPECT_EQ(button->GetPressDownOffset(), 1);
    EXPECT_EQ(button->GetMouseOverOffset(), 3);
    // The helper returns the first row of column 2 that shows the mark, or -1 if none does. It
    // also checks that (30,0), outside the child, still shows the face in each state.
    auto firstMarkRow = [&](ViewState state) {
        button->SetState(state);
        Canvas canvas(40, 20);
        button->DrawForeground(canvas.DC());
        EXPECT_EQ(canvas.At(30, 0), kFrames[0]);  // the image does not move
        for (int y = 0; y < 20; ++y)
            if (canvas.At(2, y) == kFrames[2])
                return y;
        return -1;
    };
    EXPECT_EQ(firstMarkRow(ViewState::Normal), 0);
    EXPECT_EQ(firstMarkRow(ViewState::Pressed), 1);
    EXPECT_EQ(firstMarkRow(ViewState::Hot), 3);
}

// The keyboard's focus shows on every face: a frame in the border colour at
// the edge, and on a face of that very colour (a filled button, where that
// frame cannot be told from the face) a second frame inside, light on a dark
// face and dark on a light one.
TEST_F(ButtonTest, AFocusedButtonIsMarkedWhateverItsFace) {
    // The edge is always the border colour. A white or text-coloured second frame appears where
    // the face matches the border, and the nearly blue case shows the match is not exact. Where
    // face and border differ (light grey, dark) the inner pixel stays the face.
    constexpr Pixel kText = Opaque(51, 51, 51), kWhite = Opaque(255, 255, 255);
    const struct {
        const char* name;
        const char* border;  // the velour's border colour
        Pixel face;
        Pixel edge;   // the edge of the focused button
        Pixel inner;  // two pixels in: the second frame, or the face where none is needed
    } cases[] = {
        {"blue face, blue border", "33,114,214", Opaque(33, 114, 214), Opaque(33, 114, 214), kWhite},
        {"nearly the border's blue", "33,114,214", Opaque(40, 120, 220), Opaque(33, 114, 214), kWhite},
        {"light face, light border", "250,220,120", Opaque(250, 220, 120), Opaque(250, 220, 120), kText},
        {"light grey face", "33,114,214", Opaque(248, 248, 248), Opaque(33, 114, 214), Opaque(248, 248, 248)},
        {"dark face, blue border", "33,114,214", Opaque(40, 40, 40), Opaque(33, 114, 214), Opaque(40, 40, 40)},
    };
    Layout("Filled.xml", "<R><VelourButton Id=\"5\" Image=\"filled.png\" LayoutWidth=\"100\" LayoutHeight=\"32\" "
                         "AlignParentLeft=\"0\" AlignParentTop=\"0\"/></R>");
    // The first face is written before Build so that filled.png exists when the layout reads it.
    StripImage("filled.png", {cases[0].face}, 100, 32);
    Build("Filled.xml");
    auto* button = ViewAs<CVelourButton>(5);
    ASSERT_NE(button, nullptr);
    const CRect r = button->GetRect();
    ASSERT_EQ(r.Size(), UI::CSize(100, 32));
    // A point of the picture, from the button's corner.
    auto at = [&r](const Canvas& canvas, int x, int y) { return canvas.At(r.left + x, r.top + y); };
    int made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The colours are rewritten for each case, so the border colour the focus frame uses
        // follows the row.
        Colors(std::string("<C Id=\"ID_COLOR_BORDER\">") + c.border +
               "</C><C Id=\"ID_COLOR_TEXT\">51,51,51</C><C Id=\"ID_COLOR_WHITE\">255,255,255</C>");
        // A face of its own (an image once read is kept by its name).
        const std::string face = "face" + std::to_string(++made) + ".png";
        StripImage(face, {c.face}, 100, 32);
        button->SetImage(plat::Utf8ToWide(face));
        // Both canvases reach 8 pixels past the button, so frames drawn on its outermost pixels
        // fit.
        Canvas plain(r.right + 8, r.bottom + 8), marked(r.right + 8, r.bottom + 8);
        // An unfocused draw first gives the baseline. The face shows at x 0 and 2, so any other
        // colour there in the focused draw comes from the focus marking.
        Dialog()->SetFocusView(nullptr);
        button->DrawForeground(plain.DC());
        Dialog()->SetFocusView(button);
        ASSERT_EQ(Dialog()->GetFocusView(), button);
        ASSERT_EQ(button->GetRect(), r);
        button->DrawForeground(marked.DC());
        // Focus is cleared again so the next case starts unfocused.
        Dialog()->SetFocusView(nullptr);
        EXPECT_EQ(at(plain, 0, 16), c.face);
        EXPECT_EQ(at(plain, 2, 16), c.face);
        // These are the middles of the four outer sides, where the frame in the border colour
        // lies.
        for (const auto& [x, y] : {std::pair{0, 16}, {99, 16}, {50, 0}, {50, 31}})
            EXPECT_EQ(at(marked, x, y), c.edge) << x << "," << y;
        // Two pixels in from each side lies the second frame. The checks at x 1 and at the centre
        // show a one-pixel gap of face between the frames.
        for (const auto& [x, y] : {std::pair{2, 16}, {97, 16}, {50, 2}, {50, 29}})
            EXPECT_EQ(at(marked, x, y), c.inner) << x << "," << y;
        // Between the two frames, and inside the inner one, the face.
        EXPECT_EQ(at(marked, 1, 16), c.face);
        EXPECT_EQ(at(marked, 50, 16), c.face);
    }
}

// A list that scrolls its content by (5, 30).
class CScrolledPanel : public UI::CVelourRelativeLayout {
public:
    using CVelourRelativeLayout::CVelourRelativeLayout;
    // The panel reports a range of 100 with positions 30 down and 5 across, which the popup point
    // must subtract.
    BOOL IsHandleMouseWheel() const override { return TRUE; }
    UI::ScrollInfo GetScrollInfo(BOOL vertical) const override {
        UI::ScrollInfo info;
        info.nRange = 100;
        info.nPos = vertical ? 30 : 5;
        return info;
    }
};

// The probe makes the protected GetPopupPoint callable from the test.
class CMenuButtonProbe : public UI::CVelourMenuButton {
public:
    using CVelourMenuButton::CVelourMenuButton;
    using CVelourMenuButton::GetPopupPoint;
};

TEST_F(ButtonTest, TheMenuOpensWhereTheButtonIsSeen) {
    auto* panel = new CScrolledPanel(Dialog());
    panel->SetRect(CRect(0, 0, 200, 200));
    auto* button = new CMenuButtonProbe(panel);
    button->SetRect(CRect(20, 100, 60, 120));
    // The popup goes at the button's bottom-left, (20,120), less the panel's scroll of (5,30),
    // giving (15,90) in dialog client coordinates. It is then converted to screen coordinates.
    CPoint expected(20 - 5, 120 - 30);
    Dialog()->ClientToScreen(expected);
    EXPECT_EQ(button->GetPopupPoint(), expected);

    Layout("Menu.xml", "<R><VelourMenuButton Id=\"3\" PopupDirection=\"RightBottom\"/>"
                       "<VelourMenuButton Id=\"4\" PopupDirection=\"Up\"/></R>");
    Build("Menu.xml");
    EXPECT_EQ(ViewAs<UI::CVelourMenuButton>(3)->GetPopupDirection(), UI::PopupDirection::RightBottom);
    // The test expects a PopupDirection name that is not read as a direction, here Up, to leave
    // the direction None.
    EXPECT_EQ(ViewAs<UI::CVelourMenuButton>(4)->GetPopupDirection(), UI::PopupDirection::None);
}

// URLs handed to the opener are recorded here instead of being opened, and the opener reports
// success.
std::vector<std::wstring> g_opened;
BOOL RecordOpen(HWND, const std::wstring& url) {
    g_opened.push_back(url);
    return TRUE;
}

class HyperlinkTest : public ControlsTest {
protected:
    // The recorder is installed for each hyperlink test and removed afterwards, so no other test
    // opens URLs through it.
    HyperlinkTest() {
        g_opened.clear();
        CVelourHyperlink::SetUrlOpener(&RecordOpen);
    }
    ~HyperlinkTest() override { CVelourHyperlink::SetUrlOpener(nullptr); }
};

TEST_F(HyperlinkTest, AClickOpensTheUrlOrPostsTheId) {
    // The URL attribute names a string resource, and the link resolves it to the text defined
    // here.
    Strings("<String Id=\"IDS_HOME\">https://example.org/home</String>");
    Layout("Links.xml",
           "<R><VelourHyperlink Id=\"5\" Text=\"home\" URL=\"IDS_HOME\" AlignParentLeft=\"0\" AlignParentTop=\"0\"/>"
           "<VelourHyperlink Id=\"6\" Text=\"more\" AlignParentLeft=\"0\" AlignParentTop=\"40\"/></R>");
    Build("Links.xml");
    auto* withUrl = ViewAs<CVelourHyperlink>(5);
    auto* withoutUrl = ViewAs<CVelourHyperlink>(6);
    ASSERT_TRUE(withUrl && withoutUrl);
    EXPECT_EQ(withUrl->GetCursor(), 32649);
    EXPECT_EQ(withUrl->GetUrl(), L"https://example.org/home");
    Click(withUrl);
    Click(withoutUrl);
    EXPECT_EQ(withUrl->GetState(), ViewState::Hot);
    // After the pump only the link without a URL has posted a command; the link with a URL opened
    // it instead.
    Pump();
    EXPECT_EQ(g_opened, std::vector<std::wstring>{L"https://example.org/home"});
    auto commands = Messages(WM_COMMAND);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].wParam, 6u);
    EXPECT_EQ(commands[0].lParam, reinterpret_cast<LPARAM>(withoutUrl));
}

TEST_F(HyperlinkTest, TheLinkReactsOverItsTextOnly) {
    CVelourHyperlink link(Dialog());
    link.SetText(L"link");
    // The text width must be positive and below the 200-pixel rect, or the alignment cases below
    // could not be told apart.
    const int32_t w = UI::VelourUI::MesureSize(RECT{0, 0, 0, 0}, L"link", link.GetFontStyle(), FALSE).cx;
    ASSERT_GT(w, 0);
    ASSERT_LT(w, 200);
    const struct {
        plat::StringAlignment alignment;
        CRect expected;
    } table[] = {
        {plat::StringAlignment::Near, CRect(100, 0, 100 + w, 20)},
        {plat::StringAlignment::Far, CRect(300 - w, 0, 300, 20)},
        {plat::StringAlignment::Center, CRect(100 + (200 - w) / 2, 0, 100 + (200 - w) / 2 + w, 20)},
    };
    // Setting the rect shrinks it to the text width at the chosen alignment. With w = 30, Center
    // gives left 100 + (200 - 30) / 2 = 185 and right 215.
    for (const auto& row : table) {
        link.SetHorzAlignment(row.alignment);
        link.SetRect(CRect(100, 0, 300, 20));
        EXPECT_EQ(link.GetRect(), row.expected) << static_cast<int>(row.alignment);
    }
}

// The link has default normal and hot colour names. An empty hot colour falls back to the normal
// one, and the hot font style matches the normal style.
TEST_F(HyperlinkTest, ColoursTipsAndLeaving) {
    CVelourHyperlink link(Dialog());
    EXPECT_EQ(link.GetFontColor(), L"ID_COLOR_HYPERLINK");
    EXPECT_EQ(link.GetHotFontColor(), L"ID_COLOR_HYPERLINK_HOT");
    link.SetHotFontColor(L"");
    EXPECT_EQ(link.GetHotFontColor(), L"ID_COLOR_HYPERLINK");
    EXPECT_EQ(link.GetHotFontStyle(), link.GetFontStyle());
    link.SetState(ViewState::Disabled);
    EXPECT_EQ(link.GetFontColor(), L"ID_COLOR_TEXT_LIGHT");
    // A colour set by name wins over the disabled colour.
    link.SetFontColor(L"ID_COLOR_RED");
    EXPECT_EQ(link.GetFontColor(), L"ID_COLOR_RED");
    // A link disabled while hot stays disabled when the mouse leaves.
    link.HandleMouseLeave();
    EXPECT_EQ(link.GetState(), ViewState::Disabled);

    // A text too wide is drawn shortened and offered whole as tips.
    link.SetState(ViewState::Normal);
    const std::wstring text = L"a rather long hyperlink text that cannot fit";
    link.SetText(text);
    // At 40 pixels wide the text does not fit, and drawing sets the tips to the whole text. Tips
    // set explicitly replace it.
    link.SetRect(CRect(0, 0, 40, 20));
    Canvas canvas(60, 20);
    link.DrawForeground(canvas.DC());
    EXPECT_EQ(link.GetTips(), text);
    link.SetTips(L"own tips");
    EXPECT_EQ(link.GetTips(), L"own tips");
    link.SetTips(L"");
    link.SetRect(CRect(0, 0, 4000, 20));
    // With the tips cleared and a rect wide enough for the whole text, the next draw leaves the
    // tips empty, so draw-made tips come only from shortening.
    link.DrawForeground(canvas.DC());
    EXPECT_EQ(link.GetTips(), L"");
}

}  // namespace
}  // namespace controls_test
