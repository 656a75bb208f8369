/*
 * Draws a text view as a link in the link color and switches to a hot font style and color while
 * the mouse is over it or pressing it. A release that follows a press on the link either opens its
 * URL through one opener shared by the whole process, or, when there is no URL, posts WM_COMMAND
 * with its id to the owner dialog. SetRect narrows the view to the text's measured width, so only
 * the text reacts to the mouse. Each paint stores the text it actually drew, possibly shortened,
 * and GetTips compares that with the full text.
 */
#include "velourui/VelourHyperlink.h"

#include "velourui/AutoRun.h"
#include "velourui/PaintHelper.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourFactory.h"
#include "velourui/VelourUI.h"
#include "velourui/XMLNode.h"

namespace UI {

namespace {
// Runs at static initialization through CAutoRun, so the factory can build this class by name from
// XML before any dialog loads.
void RegisterHyperlink() { CVelourFactory::GetInstance()->Register("CVelourHyperlink", &CVelourHyperlink::Create); }
const CAutoRun s_register(&RegisterHyperlink);

// The system's hand cursor.
constexpr int32_t kHandCursor = 32649;

// Only web and mail addresses are opened: a link's URL must not start a
// program or open a local file.
BOOL OpenWithShell(HWND, const std::wstring& url) { return VelourUI::OpenURL(url); }

// Shared by every hyperlink; SetUrlOpener replaces it for all of them at once.
CVelourHyperlink::UrlOpener s_opener = &OpenWithShell;
}  // namespace

CVelourHyperlink::CVelourHyperlink(CVelourView* parent) : CVelourTextView(parent) {
    m_strFontColor = L"ID_COLOR_HYPERLINK";
    m_cursor = kHandCursor;
}

CVelourView* CVelourHyperlink::Create(CVelourView* parent) { return new CVelourHyperlink(parent); }

std::wstring CVelourHyperlink::GetClassNameW() const { return L"CVelourHyperlink"; }

void CVelourHyperlink::InitAttribute(const CXMLNode& node) {
    std::wstring value;
    if (node.GetAttribute(L"HotFontStyle", value))
        SetHotFontStyle(value);
    if (node.GetAttribute(L"HotFontColor", value))
        SetHotFontColor(value);
    if (node.GetAttribute(L"URL", value))
        SetUrl(VelourUI::GetString(value));
    CVelourTextView::InitAttribute(node);
}

// A tip set explicitly always wins; otherwise the full text becomes the tip only when the last
// paint drew something different from it, such as a shortened text.
std::wstring CVelourHyperlink::GetTips() const {
    const std::wstring tips = CVelourTextView::GetTips();
    if (!tips.empty())
        return tips;
    const std::wstring text = GetText();
    return m_strLinkText != text ? text : std::wstring();
}

// Example: the text measures 80 wide and the rect runs from 0 to 200. Far alignment gives
// 120..200, Center gives 60..140, and any other alignment gives 0..80. When the text is as wide as
// the rect or wider, the rect is kept unchanged.
void CVelourHyperlink::SetRect(const CRect& rect) {
    CSize wrap;
    GetWrapContentSize(wrap);
    CRect narrowed = rect;
    const int32_t w = wrap.cx;
    if (w < rect.Width()) {
        switch (GetHorzAlignment()) {
        case plat::StringAlignment::Far:
            narrowed.left = rect.right - w;
            break;
        case plat::StringAlignment::Center:
            narrowed.left = rect.left + (rect.Width() - w) / 2;
            narrowed.right = narrowed.left + w;
            break;
        default:
            narrowed.right = rect.left + w;
            break;
        }
    }
    CVelourTextView::SetRect(narrowed);
}

void CVelourHyperlink::HandleMouseEnter() {
    CVelourTextView::HandleMouseEnter();
    SetState(ViewState::Hot);
    RedrawView(TRUE);
}

void CVelourHyperlink::HandleMouseLeave() {
    CVelourTextView::HandleMouseLeave();
    // Like the button: a link disabled while hot stays disabled.
    if (IsVisible() && GetState() != ViewState::Disabled) {
        SetState(ViewState::Normal);
        RedrawView(TRUE);
    }
}

void CVelourHyperlink::HandleLButtonDown(const CPoint& point, BOOL& handled) {
    CVelourTextView::HandleLButtonDown(point, handled);
    // Marked handled after the base has run, so the press never passes on to views underneath.
    handled = TRUE;
    SetState(ViewState::Pressed);
    RedrawView(TRUE);
}

void CVelourHyperlink::HandleLButtonUp(const CPoint& point) {
    CVelourTextView::HandleLButtonUp(point);
    // Only a press that began here and was not reset to Normal by a mouse leave triggers the
    // action. A URL takes precedence over the id, and a link with neither does nothing.
    if (GetState() == ViewState::Pressed) {
        CVelourDialog* owner = GetOwner();
        const std::wstring url = GetUrl();
        if (!url.empty()) {
            if (s_opener)
                s_opener(owner ? owner->GetHWND() : HWND(), url);
        } else if (GetId() != 0 && owner) {
            owner->PostMessageW(WM_COMMAND, static_cast<WPARAM>(static_cast<uint32_t>(GetId())),
                                reinterpret_cast<LPARAM>(this));
        }
    }
    // Hot is set whether or not the action ran, because the cursor is still over the link.
    SetState(ViewState::Hot);
    RedrawView(TRUE);
}

void CVelourHyperlink::DrawForeground(HDC hdc) {
    // The fitted text is measured again on every paint so it follows the current rect and font,
    // and GetTips reads the result.
    m_strLinkText = VelourUI::MesureText(GetRect(), GetText(), GetFontStyle(), FALSE, 0);
    const bool hot = GetState() == ViewState::Hot || GetState() == ViewState::Pressed;
    CPaintHelper::DrawTextW(hdc, GetRect(), m_strLinkText, hot ? GetHotFontStyle() : GetFontStyle(),
                            hot ? GetHotFontColor() : GetFontColor(), GetDrawTextFormat());
}

// Only the default link color is greyed when the link is disabled; a custom color is kept.
// GetHotFontColor falls back here, so it gets the same greying.
std::wstring CVelourHyperlink::GetFontColor() const {
    const std::wstring color = CVelourTextView::GetFontColor();
    if (!IsEnable() && color == L"ID_COLOR_HYPERLINK")
        return L"ID_COLOR_TEXT_LIGHT";
    return color;
}

void CVelourHyperlink::SetHotFontStyle(const std::wstring& style) { m_strHotFontStyle = style; }

std::wstring CVelourHyperlink::GetHotFontStyle() const {
    // An empty hot style means the hot look uses the normal font style.
    return m_strHotFontStyle.empty() ? GetFontStyle() : m_strHotFontStyle;
}

void CVelourHyperlink::SetHotFontColor(const std::wstring& color) { m_strHotFontColor = color; }

std::wstring CVelourHyperlink::GetHotFontColor() const {
    return m_strHotFontColor.empty() ? GetFontColor() : m_strHotFontColor;
}

void CVelourHyperlink::SetUrl(const std::wstring& url) { m_strUrl = url; }
std::wstring CVelourHyperlink::GetUrl() const { return m_strUrl; }
// Passing null restores the shell opener, so after this call s_opener is never null.
void CVelourHyperlink::SetUrlOpener(UrlOpener opener) { s_opener = opener ? opener : &OpenWithShell; }

}  // namespace UI
