// The content of an edit view: one object per character (a character of
// text or of a link, a tab, a line break, an inline image or an embedded
// view). Objects belong to the edit context that made them; commands and
// layout engines only refer to them, so a pointer to an object stays valid
// while its context lives.
#pragma once

#include "plat/gdi.h"
#include "plat/types.h"
#include "velourui/Geometry.h"
#include "velourui/VelourImage.h"
#include "velourui/VelourView.h"

#include <cstdint>
#include <string>

namespace UI {

class CVelourEditViewImpl;
class CVelourImage;

class CVelourEditObject {
public:
    // Registers the new object with the context, which owns it from then on.
    explicit CVelourEditObject(CVelourEditViewImpl* context);
    virtual ~CVelourEditObject();

    CVelourEditObject(const CVelourEditObject&) = delete;
    CVelourEditObject& operator=(const CVelourEditObject&) = delete;

    // A text holds one object per character, a million for a long one: they
    // are cut from large blocks taken whole, not allocated one by one.
    static void* operator new(size_t size);
    static void operator delete(void* object, size_t size) noexcept;

    // ---- Virtual operations, in slot order. ----
    virtual void Draw(HDC hdc);
    virtual void HandleSetCursor(BOOL& handled);
    virtual void HandleLButtonDown(int32_t x, int32_t y, BOOL& handled);
    virtual void HandleLButtonUp(int32_t x, int32_t y);
    // Selects the whole content.
    virtual void HandleLButtonDblClk(int32_t x, int32_t y);
    virtual void SetRect(const CRect& rect);
    virtual CSize GetSize();
    virtual void UpdateSize();
    virtual BOOL IsNewLine() const;
    virtual BOOL IsHighlight() const;
    // TRUE: the line calls Draw; FALSE: the line draws it as part of a run.
    virtual BOOL IsDrawSelf() const;
    virtual BOOL IsImage() const;
    virtual BOOL IsView() const;
    // Empty ids fall back on the edit view's.
    virtual std::wstring GetFontStyle() const;
    virtual std::wstring GetFontColor() const;
    virtual std::wstring GetText() const;
    virtual std::wstring GetShowText() const;

    // ---- Not virtual. ----
    BOOL IsSelected() const { return m_selected; }
    void SetSelected(BOOL selected) { m_selected = selected; }
    BOOL IsVisible() const { return m_visible; }
    void SetVisible(BOOL visible) { m_visible = visible; }
    CRect GetRect() const {
        if (m_pLineShift == nullptr) return m_rect;
        return CRect(m_rect.left, m_rect.top + *m_pLineShift, m_rect.right, m_rect.bottom + *m_pLineShift);
    }
    // Places the object in a line whose later vertical moves are added to a
    // shared shift instead of to every object of the line. Not for views,
    // which must move with their rectangle (they take SetRect).
    void SetLineRect(const CRect& rect, const int32_t* lineShift) {
        m_rect = CRect(rect.left, rect.top - *lineShift, rect.right, rect.bottom - *lineShift);
        m_pLineShift = lineShift;
    }
    // Fixes the rectangle where it stands now and forgets the line's shift:
    // for an object leaving the content, or lines that are about to go.
    void DetachFromLine() {
        m_rect = GetRect();
        m_pLineShift = nullptr;
    }
    CVelourEditViewImpl* GetContext() const { return m_pContext; }
    // The context's edit view; null without one.
    CVelourView* GetEditView() const;
    // 2 wholly inside the client rectangle after scrolling (edges included),
    // 1 overlapping or touching, 0 outside.
    int32_t GetVisibleState(const CRect& client, const ScrollInfo& vertical, const ScrollInfo& horizontal) const;

protected:
    // A long text holds a million objects, and a first load costs about
    // what it writes: the fields are ordered so that the flags end the
    // object and a text object's fields fill the room after them.
    CVelourEditViewImpl* m_pContext;
    CSize m_size;

private:
    // Read through GetRect: with a line shift it is relative to that shift.
    CRect m_rect;
    const int32_t* m_pLineShift = nullptr;

protected:
    bool m_selected = false;
    bool m_visible = false;
};

// One character of text: one code point, or a character with the keycap
// mark after it.
class CEditTextObject : public CVelourEditObject {
public:
    CEditTextObject(CVelourEditViewImpl* context, const std::wstring& text, BOOL highlight,
                    const std::wstring& fontStyle, const std::wstring& fontColor);
    ~CEditTextObject() override;

    void Draw(HDC hdc) override;
    void UpdateSize() override;
    BOOL IsHighlight() const override;
    std::wstring GetFontStyle() const override;
    std::wstring GetFontColor() const override;
    std::wstring GetText() const override;
    // "*" in a password edit.
    std::wstring GetShowText() const override;

    // A font style id and a colour id, as kept for the objects using them.
    struct Ids {
        std::wstring style;
        std::wstring color;
    };

protected:
    // Null when the id is empty.
    const std::wstring* FontStyleId() const {
        return m_pIds != nullptr && !m_pIds->style.empty() ? &m_pIds->style : nullptr;
    }
    const std::wstring* FontColorId() const {
        return m_pIds != nullptr && !m_pIds->color.empty() ? &m_pIds->color : nullptr;
    }

private:
    enum class Form : uint8_t { Empty, One, Keycap, Apart };

    bool m_highlight;
    // A character is one unit, or one and the keycap mark, kept here; any
    // other text (the edit commands make none) is kept apart.
    Form m_form = Form::Empty;
    wchar_t m_char = 0;
    // The ids repeat in every character of a text: each pair is kept once
    // for all objects (null when both are empty).
    const Ids* m_pIds;
};

// One character of a link; every character of a link holds the whole link
// text as its address.
class CEditHyperlinkObject : public CEditTextObject {
public:
    CEditHyperlinkObject(CVelourEditViewImpl* context, const std::wstring& text, const std::wstring& url,
                         UINT commandId, BOOL highlight, const std::wstring& fontStyle,
                         const std::wstring& fontColor);

    void Draw(HDC hdc) override;
    void HandleSetCursor(BOOL& handled) override;
    void HandleLButtonDown(int32_t x, int32_t y, BOOL& handled) override;
    // The click: opens the address (command 0) or posts the command to the
    // owner dialog, when the press was on this same object.
    void HandleLButtonUp(int32_t x, int32_t y) override;
    void UpdateSize() override;
    std::wstring GetFontStyle() const override;
    std::wstring GetFontColor() const override;

    const std::wstring& GetURL() const { return m_url; }
    UINT GetCommandId() const { return m_commandId; }

private:
    std::wstring m_url;
    UINT m_commandId;
};

// A tab: shown and measured as four spaces.
class CEditTabKeyObject : public CEditTextObject {
public:
    explicit CEditTabKeyObject(CVelourEditViewImpl* context);

    void Draw(HDC hdc) override;
    void UpdateSize() override;
    BOOL IsHighlight() const override;
    std::wstring GetText() const override;
    std::wstring GetShowText() const override;
};

// A line break: no width, the default line height.
class CEditNewLineObject : public CVelourEditObject {
public:
    explicit CEditNewLineObject(CVelourEditViewImpl* context);

    CSize GetSize() override;
    BOOL IsNewLine() const override;
    std::wstring GetText() const override;
};

// An inline image: a file path or an image id, loaded as a shared image of
// the owner dialog (at most 200 x 200).
class CEditImageObject : public CVelourEditObject, public CImageObject {
public:
    CEditImageObject(CVelourEditViewImpl* context, const std::wstring& path, BOOL clickable);
    // Releases the shared image through the owner dialog.
    ~CEditImageObject() override;

    void Draw(HDC hdc) override;
    void HandleSetCursor(BOOL& handled) override;
    void HandleLButtonDown(int32_t x, int32_t y, BOOL& handled) override;
    // Opens the image viewer on this image.
    void HandleLButtonDblClk(int32_t x, int32_t y) override;
    BOOL IsDrawSelf() const override;
    BOOL IsImage() const override;
    std::wstring GetText() const override;

    BOOL IsImageVisible() override;
    void RedrawImageObject() override;

    // Recomputes whether the image lies in the edit view's visible area.
    void ResetVisibleState();
    BOOL IsOnScreen() const { return m_onScreen; }
    BOOL IsClickable() const { return m_clickable; }
    const std::wstring& GetPath() const { return m_path; }
    CVelourImage* GetImage() const { return m_pImage; }

private:
    BOOL m_onScreen = TRUE;
    BOOL m_clickable;
    std::wstring m_path;
    CVelourImage* m_pImage = nullptr;
};

// A view shown inside the text. The object is the view's only owner: the
// view's parent pointer names the edit view, but it is not in the edit
// view's child list.
class CEditViewObject : public CVelourEditObject {
public:
    CEditViewObject(CVelourEditViewImpl* context, CVelourView* view);
    // Deletes the view.
    ~CEditViewObject() override;

    void Draw(HDC hdc) override;
    void HandleLButtonDblClk(int32_t x, int32_t y) override;
    // Also places the view, bottom-aligned in the rectangle.
    void SetRect(const CRect& rect) override;
    BOOL IsDrawSelf() const override;
    BOOL IsView() const override;
    std::wstring GetText() const override;

    CVelourView* GetView() const { return m_pView; }

private:
    CVelourView* m_pView;
};

}  // namespace UI
