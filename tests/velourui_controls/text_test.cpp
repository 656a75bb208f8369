// Text views: attributes, the DrawText format, AutoLayout shortening with
// tips, wrap sizes, the disabled colour and the segment row.
#include "controls_support.h"

#include "velourui/VelourFactory.h"
#include "velourui/VelourTextView.h"
#include "velourui/VelourUI.h"

namespace controls_test {
namespace {

using UI::CRect;
using UI::CSize;
using UI::CVelourTextView;
using UI::CVelourTextViewEx;

// The zero rectangle passed to MesureSize here gives the same single-line size the tests compare
// the views' own results against.
const RECT kNone{0, 0, 0, 0};

// Multi-line from its constructor; shows the format.
class CProbeTextView : public CVelourTextView {
public:
    // Multi-line is set in the constructor, before any layout attribute is applied, so the tests
    // can see how MultiLine="false" from the layout treats it.
    explicit CProbeTextView(UI::CVelourView* parent = nullptr) : CVelourTextView(parent) { SetMultiLine(TRUE); }
    // Factory function, handed to the registration below.
    static UI::CVelourView* Create(UI::CVelourView* parent) { return new CProbeTextView(parent); }
    using CVelourTextView::GetDrawTextFormat;
};

// The static object registers the probe class with the factory at load time, before any test
// builds a layout. The layouts name it ProbeTextView.
struct Registration {
    Registration() { UI::CVelourFactory::GetInstance()->Register("CProbeTextView", &CProbeTextView::Create); }
} s_registration;

class TextViewTest : public ControlsTest {};

TEST_F(TextViewTest, AttributesAndTheDrawTextFormat) {
    Layout("Text.xml",
           "<R><VelourTextView Id=\"1\" Text=\"a\" FontStyle=\"ID_FONT_TITLE\" FontColor=\"ID_COLOR_RED\" "
           "HorzAlignment=\"Right\" VertAlignment=\"Bottom\" AutoLayout=\"true\"/>"
           "<ProbeTextView Id=\"2\" MultiLine=\"false\" HorzAlignment=\"Center\" VertAlignment=\"Top\"/>"
           "<ProbeTextView Id=\"3\" MultiLine=\"False\" AutoLayout=\"false\"/></R>");
    Build("Text.xml");
    // View 1 is built as a plain CVelourTextView, not as the probe.
    EXPECT_EQ(dynamic_cast<CProbeTextView*>(View(1)), nullptr);  // a plain text view
    auto* text = ViewAs<CVelourTextView>(1);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetClassNameW(), L"CVelourTextView");
    EXPECT_EQ(text->GetFontStyle(), L"ID_FONT_TITLE");
    EXPECT_EQ(text->GetFontColor(), L"ID_COLOR_RED");
    EXPECT_TRUE(text->IsAutoLayout());
    // One attribute, two meanings: the text's alignment and the view's place.
    EXPECT_EQ(text->GetHorzAlignment(), plat::StringAlignment::Far);
    EXPECT_EQ(text->GetHorizontalAlignment(), UI::HorizontalAlignment::Right);
    EXPECT_EQ(text->GetVertAlignment(), plat::StringAlignment::Far);
    EXPECT_EQ(text->GetVerticalAlignment(), UI::VerticalAlignment::Bottom);

    auto* probe = ViewAs<CProbeTextView>(2);
    ASSERT_NE(probe, nullptr);
    EXPECT_TRUE(probe->IsMultiLine());  // "false" keeps the constructor's choice
    // Multi-line with Center gives word break, edit-control and centre flags. Top adds no vertical
    // flag.
    EXPECT_EQ(probe->GetDrawTextFormat(), UINT(DT_WORDBREAK | DT_EDITCONTROL | DT_CENTER));
    auto* third = ViewAs<CProbeTextView>(3);
    EXPECT_TRUE(third->IsMultiLine());
    EXPECT_FALSE(third->IsAutoLayout());
    third->SetMultiLine(FALSE);
    // A single-line view with default alignments gets DT_VCENTER and no horizontal flag.
    EXPECT_EQ(third->GetDrawTextFormat(), UINT(DT_SINGLELINE | DT_VCENTER));
    third->SetHorzAlignment(plat::StringAlignment::Far);
    third->SetVertAlignment(plat::StringAlignment::Far);
    // Far on both axes gives DT_RIGHT and DT_BOTTOM, and the vertical centring flag goes away.
    EXPECT_EQ(third->GetDrawTextFormat(), UINT(DT_SINGLELINE | DT_RIGHT | DT_BOTTOM));
    third->SetHorzAlignment(static_cast<plat::StringAlignment>(7));  // adds nothing
    // An alignment value with no match contributes no horizontal flag, while DT_BOTTOM from the
    // vertical setting stays.
    EXPECT_EQ(third->GetDrawTextFormat(), UINT(DT_SINGLELINE | DT_BOTTOM));
}

TEST_F(TextViewTest, AutoLayoutShortensAndOwnsTheTips) {
    Layout("Auto.xml", "<R><VelourTextView Id=\"1\" AutoLayout=\"true\" Tips=\"given\"/></R>");
    Build("Auto.xml");
    auto* text = ViewAs<CVelourTextView>(1);
    ASSERT_NE(text, nullptr);
    // Shortened text keeps this many characters from the end after the ellipsis.
    text->SetAutoLayoutEndTextLength(3);
    const std::wstring full = L"abcdefghijklmnopqrstuvwxyz0123456789";
    text->SetText(full);
    const std::wstring font = text->GetFontStyle();
    const int32_t natural = UI::VelourUI::MesureSize(kNone, full, font, FALSE).cx;
    ASSERT_GT(natural, 40);

    // Half the natural width forces shortening. GetShowText must match what MesureText gives for
    // the same rectangle, font and end length.
    text->SetRect(CRect(0, 0, natural / 2, 30));
    const std::wstring shown = text->GetShowText();
    EXPECT_EQ(shown, UI::VelourUI::MesureText(RECT{0, 0, natural / 2, 30}, full, font, FALSE, 3));
    ASSERT_GT(shown.size(), 6u);
    EXPECT_EQ(shown.substr(shown.size() - 6), L"...789");
    // The full text replaces the "given" tips set in the layout, so the cut-off part can still be
    // read.
    EXPECT_EQ(text->GetTips(), full);

    // Wide enough: the whole text, and no tips, whatever the layout said.
    text->SetRect(CRect(0, 0, natural + 10, 30));
    EXPECT_EQ(text->GetShowText(), full);
    EXPECT_EQ(text->GetTips(), L"");

    // End length 0 ends in "..."; an empty rectangle shows nothing.
    text->SetAutoLayoutEndTextLength(0);
    text->SetRect(CRect(0, 0, natural / 2, 30));
    EXPECT_EQ(text->GetShowText().substr(text->GetShowText().size() - 3), L"...");
    text->SetRect(CRect());
    // An empty rectangle shows nothing, but the full text stays as the tips.
    EXPECT_EQ(text->GetShowText(), L"");
    EXPECT_EQ(text->GetTips(), full);

    // Without AutoLayout the text is shown whole and the tips stay.
    CVelourTextView plain(Dialog());
    plain.SetTips(L"mine");
    plain.SetText(full);
    plain.SetRect(CRect(0, 0, 10, 10));
    EXPECT_EQ(plain.GetShowText(), full);
    // Without AutoLayout, neither the shown text nor the tips change.
    EXPECT_EQ(plain.GetTips(), L"mine");
}

TEST_F(TextViewTest, WrapContentSizes) {
    CVelourTextView text(Dialog());
    const std::wstring full = L"wrap content text for measuring";
    text.SetText(full);
    const CSize natural = UI::VelourUI::MesureSize(kNone, full, text.GetFontStyle(), FALSE);
    CSize size;
    text.GetWrapContentSize(size);
    // With no MaxWidth, the wrap size is exactly the single-line measure.
    EXPECT_EQ(size, natural);

    text.SetMaxWidth(natural.cx / 2);
    size = CSize();
    text.GetWrapContentSize(size);
    // MaxWidth caps the reported width.
    EXPECT_EQ(size.cx, natural.cx / 2);

    // With AutoLayout: the shortened text's own width, not MaxWidth.
    text.SetAutoLayout(TRUE);
    text.SetAutoLayoutEndTextLength(2);
    const std::wstring shortened = UI::VelourUI::MesureText(RECT{0, 0, natural.cx / 2, natural.cy}, full,
                                                            text.GetFontStyle(), FALSE, 2);
    size = CSize();
    text.GetWrapContentSize(size);
    // With AutoLayout the width is measured on the text shortened for a MaxWidth box, so it can
    // come out below MaxWidth.
    EXPECT_EQ(size.cx, UI::VelourUI::MesureSize(kNone, shortened, text.GetFontStyle(), FALSE).cx);
    EXPECT_LE(size.cx, natural.cx / 2);

    // Multi-line before layout wraps at MaxWidth.
    text.SetAutoLayout(FALSE);
    text.SetMultiLine(TRUE);
    size = CSize();
    text.GetWrapContentSize(size);
    // Multi-line wraps the text at MaxWidth with no height limit, so it grows taller than one
    // line.
    EXPECT_EQ(size, UI::VelourUI::MesureSize(RECT{0, 0, natural.cx / 2, 0}, full, text.GetFontStyle(), TRUE));
    EXPECT_GT(size.cy, natural.cy);
}

TEST_F(TextViewTest, ADisabledTextIsLightUnlessWhite) {
    Colors("<C Id=\"ID_COLOR_TEXT\">200,0,0</C><C Id=\"ID_COLOR_TEXT_LIGHT\">0,200,0</C>"
           "<C Id=\"ID_COLOR_WHITE\">0,0,200</C>");
    // Checks red first, then green, then blue: any red pixel at all gives 'r'. A blank canvas
    // gives '-'.
    auto dominant = [](const Canvas& c) {
        int red = c.Count(0, 0, c.Width(), c.Height(), [](Pixel p) { return ((p >> 16) & 0xFF) > 100; });
        int green = c.Count(0, 0, c.Width(), c.Height(), [](Pixel p) { return ((p >> 8) & 0xFF) > 100; });
        int blue = c.Count(0, 0, c.Width(), c.Height(), [](Pixel p) { return (p & 0xFF) > 100; });
        return red > 0 ? 'r' : green > 0 ? 'g' : blue > 0 ? 'b' : '-';
    };
    const struct {
        const wchar_t* color;
        bool enabled;
        char expected;
    } table[] = {
        {L"ID_COLOR_TEXT", true, 'r'},
        {L"ID_COLOR_TEXT", false, 'g'},
        {L"ID_COLOR_WHITE", true, 'b'},
        {L"ID_COLOR_WHITE", false, 'b'},
    };
    for (const auto& row : table) {
        CVelourTextView text(Dialog());
        text.SetFontColor(row.color);
        text.SetText(L"HHHH");
        text.SetRect(CRect(0, 0, 100, 30));
        if (!row.enabled)
            text.SetState(UI::ViewState::Disabled);
        Canvas canvas(100, 30);
        text.DrawForeground(canvas.DC());
        EXPECT_EQ(dominant(canvas), row.expected) << row.enabled;
    }
}

TEST_F(TextViewTest, SegmentsStopAtTheFirstThatDoesNotFit) {
    CVelourTextViewEx row(Dialog());
    const std::wstring font = row.GetFontStyle();
    const std::wstring first = L"first ", second = L"second segment text ", third = L"third";
    const int32_t w1 = UI::VelourUI::MesureSize(kNone, first, font, FALSE).cx;
    const int32_t w2 = UI::VelourUI::MesureSize(kNone, second, font, FALSE).cx;
    // The box fits the first segment and only half of the second.
    row.SetRect(CRect(10, 0, 10 + w1 + w2 / 2, 20));
    row.SetText({{first, L"ID_COLOR_RED"}, {second, L""}, {third, L"ID_COLOR_BLUE"}});
    EXPECT_EQ(row.GetText(), first + second + third);
    const auto& runs = row.GetRuns();
    // The second segment did not fit, so the third is not laid out at all.
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].text, first);
    EXPECT_EQ(runs[0].color, L"ID_COLOR_RED");
    // The first run's rectangle is the whole row rectangle, not just the first segment's measured
    // width.
    EXPECT_EQ(runs[0].rect, CRect(10, 0, 10 + w1 + w2 / 2, 20));
    // A segment with an empty colour takes the view's font colour.
    EXPECT_EQ(runs[1].color, row.GetFontColor());
    // The second run starts right after the first segment's measured width.
    EXPECT_EQ(runs[1].rect.left, 10 + w1);
    ASSERT_GE(runs[1].text.size(), 3u);
    EXPECT_EQ(runs[1].text.substr(runs[1].text.size() - 3), L"...");
    EXPECT_EQ(row.GetTips(), first + second + third);

    // Room for all: every segment, no tips.
    row.SetRect(CRect(0, 0, 2000, 20));
    EXPECT_EQ(row.GetRuns().size(), 3u);
    EXPECT_EQ(row.GetTips(), L"");
    CSize size;
    row.GetWrapContentSize(size);
    // The wrap width is the sum of the three segments' single-line widths.
    EXPECT_EQ(size.cx, w1 + w2 + UI::VelourUI::MesureSize(kNone, third, font, FALSE).cx);

    // One plain text cannot replace the segments.
    static_cast<UI::CVelourView&>(row).SetText(L"ignored");
    EXPECT_EQ(row.GetText(), first + second + third);
}

}  // namespace
}  // namespace controls_test
