// A text link: hot font and colour under the mouse, a hand cursor, reacts
// over its text only; a click opens its URL or reports WM_COMMAND.
#pragma once

#include "velourui/VelourTextView.h"

#include <string>

namespace UI {

class CVelourHyperlink : public CVelourTextView {
public:
    explicit CVelourHyperlink(CVelourView* parent = nullptr);
    // Registered as "VelourHyperlink".
    static CVelourView* Create(CVelourView* parent);

    // ---- Overrides. ----
    std::wstring GetClassNameW() const override;
    // Its own attributes, then the text view's.
    void InitAttribute(const CXMLNode& node) override;
    // The Tips, else the full text while the shown text is shortened.
    std::wstring GetTips() const override;
    // Narrows the rectangle to the text's width by the text alignment.
    void SetRect(const CRect& rect) override;
    void HandleMouseEnter() override;
    void HandleMouseLeave() override;
    void HandleLButtonUp(const CPoint& point) override;
    void HandleLButtonDown(const CPoint& point, BOOL& handled) override;
    void DrawForeground(HDC hdc) override;
    // "ID_COLOR_TEXT_LIGHT" for a disabled link of the default colour.
    std::wstring GetFontColor() const override;

    // ---- Added virtual operations, in slot order. ----
    virtual void SetHotFontStyle(const std::wstring& style);
    // Empty: the FontStyle.
    virtual std::wstring GetHotFontStyle() const;
    virtual void SetHotFontColor(const std::wstring& color);
    // Empty: the FontColor.
    virtual std::wstring GetHotFontColor() const;
    virtual void SetUrl(const std::wstring& url);
    virtual std::wstring GetUrl() const;

    // What opens a link's URL; the shell by default. Tests replace it.
    using UrlOpener = BOOL (*)(HWND owner, const std::wstring& url);
    static void SetUrlOpener(UrlOpener opener);

protected:
    std::wstring m_strHotFontStyle;
    std::wstring m_strHotFontColor = L"ID_COLOR_HYPERLINK_HOT";
    std::wstring m_strUrl;
    // The text shortened to the rectangle at the last paint.
    std::wstring m_strLinkText;
};

}  // namespace UI
