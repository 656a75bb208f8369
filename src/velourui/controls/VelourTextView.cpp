/*
 * Text views. CVelourTextView draws a string with a named font style and color, single-line or
 * word-wrapped, aligned by DrawText flags. With AutoLayout, SetRect measures the text against the
 * rect, shortens what is shown when it does not fit, and puts the full text in the tips.
 * CVelourTextViewEx lays a list of (text, color) segments side by side on one line as runs. It
 * stops at the first segment that overflows, shortens it, and shows the full text as the tips.
 */
#include "velourui/VelourTextView.h"

#include "plat/debug.h"
#include "velourui/AutoRun.h"
#include "velourui/PaintHelper.h"
#include "velourui/StringHelper.h"
#include "velourui/VelourFactory.h"
#include "velourui/VelourUI.h"
#include "velourui/XMLNode.h"

#include <algorithm>

namespace UI {

namespace {
void RegisterTextViews() {
    CVelourFactory::GetInstance()->Register("CVelourTextView", &CVelourTextView::Create);
    CVelourFactory::GetInstance()->Register("CVelourTextViewEx", &CVelourTextViewEx::Create);
}
const CAutoRun s_register(&RegisterTextViews);

// A zero-size rect used for every single-line measurement in this file.
const RECT kNoRect{0, 0, 0, 0};
}  // namespace

// ---- CVelourTextView ----

CVelourTextView::CVelourTextView(CVelourView* parent) : CVelourView(parent) {}

CVelourView* CVelourTextView::Create(CVelourView* parent) { return new CVelourTextView(parent); }

std::wstring CVelourTextView::GetClassNameW() const { return L"CVelourTextView"; }

void CVelourTextView::InitAttribute(const CXMLNode& node) {
    std::wstring value;
    if (node.GetAttribute(L"FontStyle", value))
        SetFontStyle(value);
    if (node.GetAttribute(L"FontColor", value))
        SetFontColor(value);
    // A false value keeps what the class chose in its constructor.
    if (node.GetAttribute(L"MultiLine", value) && CStringHelper::StringToBool(value))
        SetMultiLine(TRUE);
    if (node.GetAttribute(L"AutoLayout", value) && CStringHelper::StringToBool(value))
        SetAutoLayout(TRUE);
    if (node.GetAttribute(L"HorzAlignment", value))
        SetHorzAlignment(CStringHelper::StringToAlignment(value));
    if (node.GetAttribute(L"VertAlignment", value))
        SetVertAlignment(CStringHelper::StringToLineAlignment(value));
    // The base reads both alignments again as the view's place in its parent.
    CVelourView::InitAttribute(node);
}

// Setting the text reruns SetRect, so the shown text and the tips follow the new string.
void CVelourTextView::SetText(const std::wstring& text) {
    CVelourView::SetText(text);
    SetRect(GetRect());
}

void CVelourTextView::SetRect(const CRect& rect) {
    CVelourView::SetRect(rect);
    const std::wstring text = GetText();
    // The shown text is reset to the full text on each call; only AutoLayout can shorten it.
    m_strShowText = text;
    if (!IsAutoLayout())
        return;
    const BOOL multiLine = IsMultiLine();
    const CSize measured = VelourUI::MesureSize(rect, text, GetFontStyle(), multiLine);
    // Multi-line text is checked against the rect's height and single-line text against its width.
    const bool tooSmall = multiLine ? rect.Height() < measured.cy : rect.Width() < measured.cx;
    if (tooSmall) {
        SetTips(text);
        // The end-length value is capped at INT32_MAX before being passed on. Example: 0xFFFFFFFF
        // becomes 2147483647.
        m_strShowText = VelourUI::MesureText(rect, text, GetFontStyle(), multiLine,
                                             static_cast<int32_t>(std::min<uint32_t>(m_nAutoLayoutEndTextLength, INT32_MAX)));
    } else {
        // Fitting text clears the tips, replacing any tip set earlier.
        SetTips(std::wstring());
    }
}

void CVelourTextView::GetWrapContentSize(CSize& size) {
    const std::wstring text = GetText();
    // Multi-line text wraps within the client width, or within the maximum width when the client
    // rect is still zero wide.
    if (IsMultiLine()) {
        CRect rect = GetClientRect();
        if (rect.Width() == 0)
            rect.right = rect.left + GetMaxWidth();
        size = VelourUI::MesureSize(rect, text, GetFontStyle(), TRUE);
        return;
    }
    size = VelourUI::MesureSize(kNoRect, text, GetFontStyle(), FALSE);
    const int32_t maxWidth = GetMaxWidth();
    // A maximum width of 0 means no cap. Example: text that measures 300 with a maximum of 200
    // reports 200, or, with AutoLayout, the measured width of the shortened text, which can be
    // narrower than 200.
    if (maxWidth != 0 && maxWidth < size.cx) {
        size.cx = maxWidth;
        if (IsAutoLayout()) {
            const RECT box{0, 0, maxWidth, size.cy};
            const std::wstring shortened = VelourUI::MesureText(
                box, text, GetFontStyle(), FALSE,
                static_cast<int32_t>(std::min<uint32_t>(m_nAutoLayoutEndTextLength, INT32_MAX)));
            size.cx = VelourUI::MesureSize(kNoRect, shortened, GetFontStyle(), FALSE).cx;
        }
    }
}

void CVelourTextView::DrawForeground(HDC hdc) {
    std::wstring color = GetFontColor();
    // Disabled text uses the light text color unless it is white.
    if (color != L"ID_COLOR_WHITE" && !IsEnable())
        color = L"ID_COLOR_TEXT_LIGHT";
    CPaintHelper::DrawTextW(hdc, GetRect(), m_strShowText, GetFontStyle(), color, GetDrawTextFormat());
}

void CVelourTextView::SetFontStyle(const std::wstring& style) { m_strFontStyle = style; }
std::wstring CVelourTextView::GetFontStyle() const { return m_strFontStyle; }
void CVelourTextView::SetFontColor(const std::wstring& color) { m_strFontColor = color; }
std::wstring CVelourTextView::GetFontColor() const { return m_strFontColor; }
void CVelourTextView::SetHorzAlignment(plat::StringAlignment alignment) { m_horzTextAlignment = alignment; }
plat::StringAlignment CVelourTextView::GetHorzAlignment() const { return m_horzTextAlignment; }
void CVelourTextView::SetVertAlignment(plat::StringAlignment alignment) { m_vertTextAlignment = alignment; }
plat::StringAlignment CVelourTextView::GetVertAlignment() const { return m_vertTextAlignment; }
void CVelourTextView::SetAutoLayoutEndTextLength(uint32_t length) { m_nAutoLayoutEndTextLength = length; }
void CVelourTextView::SetAutoLayout(BOOL autoLayout) { m_bAutoLayout = autoLayout; }
BOOL CVelourTextView::IsAutoLayout() const { return m_bAutoLayout; }
void CVelourTextView::SetMultiLine(BOOL multiLine) { m_bMultiLine = multiLine; }
BOOL CVelourTextView::IsMultiLine() const { return m_bMultiLine; }

// Example: multi-line text with Center horizontal and Far vertical alignment gives DT_WORDBREAK |
// DT_EDITCONTROL | DT_CENTER | DT_BOTTOM. Near adds no flag.
UINT CVelourTextView::GetDrawTextFormat() const {
    UINT format = IsMultiLine() ? (DT_WORDBREAK | DT_EDITCONTROL) : DT_SINGLELINE;
    switch (GetHorzAlignment()) {
    case plat::StringAlignment::Near:
        break;
    case plat::StringAlignment::Center:
        format |= DT_CENTER;
        break;
    case plat::StringAlignment::Far:
        format |= DT_RIGHT;
        break;
    default:
        VELOUR_ASSERT(false);
        break;
    }
    switch (GetVertAlignment()) {
    case plat::StringAlignment::Near:
        break;
    case plat::StringAlignment::Center:
        format |= DT_VCENTER;
        break;
    case plat::StringAlignment::Far:
        format |= DT_BOTTOM;
        break;
    default:
        VELOUR_ASSERT(false);
        break;
    }
    return format;
}

// ---- CVelourTextViewEx ----

CVelourTextViewEx::CVelourTextViewEx(CVelourView* parent) : CVelourTextView(parent) {}

CVelourView* CVelourTextViewEx::Create(CVelourView* parent) { return new CVelourTextViewEx(parent); }

std::wstring CVelourTextViewEx::GetClassNameW() const { return L"CVelourTextViewEx"; }

// The string overload only asserts; it changes nothing.
void CVelourTextViewEx::SetText(const std::wstring&) {
    // Segments come from code only.
    VELOUR_ASSERT(false);
}

// The full text is the segments joined in order, with no separators.
std::wstring CVelourTextViewEx::GetText() const {
    std::wstring text;
    for (const Segment& segment : m_listSegment)
        text += segment.first;
    return text;
}

void CVelourTextViewEx::SetText(const SegmentList& segments) {
    m_listSegment = segments;
    SetRect(GetRect());
}

void CVelourTextViewEx::SetRect(const CRect& rect) {
    CVelourView::SetRect(rect);
    m_listRun.clear();
    int64_t x = rect.left;
    for (const Segment& segment : m_listSegment) {
        const CSize size = VelourUI::MesureSize(kNoRect, segment.first, GetFontStyle(), FALSE);
        Run run;
        run.text = segment.first;
        // A segment with an empty color uses the view's font color.
        run.color = segment.second.empty() ? GetFontColor() : segment.second;
        // Each run starts where the previous one ended and extends to the rect's right edge, so
        // the text of a shortened last run can use all the remaining space.
        run.rect = CRect(static_cast<int32_t>(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX)), rect.top, rect.right,
                         rect.bottom);
        const bool fits = rect.right >= x + size.cx;
        // Example: the rect spans 0..100, with segments 60 and 70 wide. The first fits at x = 0;
        // the second starts at 60 and needs up to 130, so it is shortened into 60..100 and any
        // later segments are dropped.
        if (!fits) {
            SetTips(GetText());
            run.text = VelourUI::MesureText(run.rect, segment.first, GetFontStyle(), FALSE, 0);
            m_listRun.push_back(run);
            break;
        }
        // The tips are cleared after each segment that fits; only an overflowing segment leaves
        // them set.
        SetTips(std::wstring());
        m_listRun.push_back(run);
        x += size.cx;
    }
}

void CVelourTextViewEx::GetWrapContentSize(CSize& size) {
    if (IsMultiLine()) {
        CVelourTextView::GetWrapContentSize(size);
        return;
    }
    int64_t width = 0;
    int32_t height = 0;
    for (const Segment& segment : m_listSegment) {
        const CSize s = VelourUI::MesureSize(kNoRect, segment.first, GetFontStyle(), FALSE);
        width += s.cx;
        height = std::max(height, s.cy);
    }
    // Single-line size is the sum of the segment widths, capped at INT32_MAX, by the tallest
    // segment's height.
    size = CSize(static_cast<int32_t>(std::min<int64_t>(width, INT32_MAX)), height);
}

void CVelourTextViewEx::DrawForeground(HDC hdc) {
    // Every run shares the view's font style and is drawn as a single, vertically centered line.
    for (const Run& run : m_listRun)
        CPaintHelper::DrawTextW(hdc, run.rect, run.text, GetFontStyle(), run.color, DT_SINGLELINE | DT_VCENTER);
}

}  // namespace UI
