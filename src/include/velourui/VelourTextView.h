// Text labels: one text in one font and colour aligned inside the view, and a
// row of segments each in its own colour. Subclasses change the looks through
// the virtual getters, so every internal use goes through them.
#pragma once

#include "plat/drawstyle.h"
#include "velourui/VelourView.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace UI {

class CVelourTextView : public CVelourView {
public:
    explicit CVelourTextView(CVelourView* parent = nullptr);
    // Registered as "VelourTextView".
    static CVelourView* Create(CVelourView* parent);

    // ---- Overrides of the view. ----
    std::wstring GetClassNameW() const override;
    // Its own attributes first, then the view base's.
    void InitAttribute(const CXMLNode& node) override;
    // Lays the text out again in the current rectangle at once.
    void SetText(const std::wstring& text) override;
    // Recomputes the shown text (and, under AutoLayout, the tips).
    void SetRect(const CRect& rect) override;
    void GetWrapContentSize(CSize& size) override;
    void DrawForeground(HDC hdc) override;

    // ---- Added virtual operations, in slot order. ----
    virtual void SetFontStyle(const std::wstring& style);
    virtual std::wstring GetFontStyle() const;
    virtual void SetFontColor(const std::wstring& color);
    virtual std::wstring GetFontColor() const;
    virtual void SetHorzAlignment(plat::StringAlignment alignment);
    virtual plat::StringAlignment GetHorzAlignment() const;
    virtual void SetVertAlignment(plat::StringAlignment alignment);
    virtual plat::StringAlignment GetVertAlignment() const;
    // Trailing characters kept when AutoLayout shortens the text.
    virtual void SetAutoLayoutEndTextLength(uint32_t length);
    virtual void SetAutoLayout(BOOL autoLayout);
    virtual BOOL IsAutoLayout() const;
    virtual void SetMultiLine(BOOL multiLine);
    virtual BOOL IsMultiLine() const;

    // The text as last laid out: what is drawn.
    const std::wstring& GetShowText() const { return m_strShowText; }

protected:
    // The DrawText flags of the alignment and line settings.
    UINT GetDrawTextFormat() const;

    plat::StringAlignment m_horzTextAlignment = plat::StringAlignment::Near;
    plat::StringAlignment m_vertTextAlignment = plat::StringAlignment::Center;
    std::wstring m_strShowText;
    std::wstring m_strFontStyle = L"ID_FONT_NORMAL";
    std::wstring m_strFontColor = L"ID_COLOR_TEXT";
    uint32_t m_nAutoLayoutEndTextLength = 0;
    BOOL m_bAutoLayout = FALSE;
    BOOL m_bMultiLine = FALSE;
};

// A row of text segments, each in its own colour; segments come from code.
class CVelourTextViewEx : public CVelourTextView {
public:
    // Text and colour id (empty: the view's FontColor) of one segment.
    using Segment = std::pair<std::wstring, std::wstring>;
    using SegmentList = std::vector<Segment>;

    // One laid-out segment.
    struct Run {
        std::wstring text;
        std::wstring color;
        CRect rect;
    };

    explicit CVelourTextViewEx(CVelourView* parent = nullptr);
    // Registered as "VelourTextViewEx".
    static CVelourView* Create(CVelourView* parent);

    std::wstring GetClassNameW() const override;
    // A single text cannot be set on a row of segments: asserts, no change.
    void SetText(const std::wstring& text) override;
    // The segment texts joined.
    std::wstring GetText() const override;
    void SetRect(const CRect& rect) override;
    void GetWrapContentSize(CSize& size) override;
    void DrawForeground(HDC hdc) override;

    // Replaces the segments and lays them out at once.
    void SetText(const SegmentList& segments);
    const SegmentList& GetSegments() const { return m_listSegment; }
    const std::vector<Run>& GetRuns() const { return m_listRun; }

protected:
    SegmentList m_listSegment;
    std::vector<Run> m_listRun;
};

}  // namespace UI
