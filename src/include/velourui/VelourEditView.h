// The library's text fields: single or multi-line, plain, password,
// filtered or rich. The view keeps its appearance ids, a few flags and the
// painting frame; its edit context holds the content and does the work.
#pragma once

#include "plat/gdi.h"
#include "plat/types.h"
#include "velourui/Geometry.h"
#include "velourui/VelourScrollView.h"

#include <map>
#include <string>
#include <vector>

namespace UI {

class CVelourEditViewImpl;
class CVelourEditObject;
class CXMLNode;

// Sent to the owner dialog when an edit view gets or loses the focus;
// wParam the view's id, lParam the view.
constexpr UINT WM_VELOUR_EDIT_SET_FOCUS = 2046;
// The two focus notices take adjacent ids; an owner tells them apart only by the message, since
// wParam and lParam carry the same view in both.
constexpr UINT WM_VELOUR_EDIT_KILL_FOCUS = 2047;

// Appearance is kept as resource id strings such as "ID_COLOR_TEXT" rather than as resolved
// colours or fonts, so each setter stores a name and the drawing code has to look it up. The field
// values below are what a view has before its XML attributes are read.
class CVelourEditView : public CVelourScrollView {
public:
    explicit CVelourEditView(CVelourView* parent = nullptr);
    ~CVelourEditView() override;

    // Has the CreateViewFunc signature, so the view factory can register it; the factory keys it
    // by the class name without its first character.
    static CVelourView* Create(CVelourView* parent);

    // ---- Overrides. ----
    std::wstring GetClassNameW() const override;
    // Every method in the forwarded group below needs the edit context, which GetImpl reports as
    // null until this call, so a view built in code rather than from a layout has no context
    // before it.
    void InitAttribute(const CXMLNode& node) override;
    void SetText(const std::wstring& text) override;
    std::wstring GetText() const override;
    void SetRect(const CRect& rect) override;
    CRect GetClientRect() const override;
    void SetEnable(BOOL enable) override;
    void GetWrapContentSize(CSize& size) override;
    BOOL IsHandleTabKeyDown() const override;
    // Answers TRUE without looking at any flag, so CVelourEditViewEx, CVelourEditTextView and any
    // other subclass count as edit views unless they override it again.
    BOOL IsEditView() const override { return TRUE; }
    CVelourView* HitTest(const CPoint& point) override;
    void HandleSetCursor(const CPoint& point, BOOL& handled) override;
    void HandleMouseEnter() override;
    void HandleMouseLeave() override;
    void HandleMouseMove(const CPoint& point, UINT flags) override;
    void HandleDragMouseMove(const CPoint& point) override;
    void HandleLButtonUp(const CPoint& point) override;
    void HandleLButtonDown(const CPoint& point, BOOL& handled) override;
    void HandleLButtonDblClk(const CPoint& point, BOOL& handled) override;
    void HandleRButtonUp(const CPoint& point, BOOL& handled) override;
    void HandleRButtonDown(const CPoint& point) override;
    void HandleKeyDown(UINT key, UINT repeat, UINT flags, BOOL& handled) override;
    void HandleKeyUp(UINT key, UINT repeat, UINT flags, BOOL& handled) override;
    void HandleChar(UINT ch, UINT repeat, UINT flags, BOOL& handled) override;
    void HandleTabKeyDownSetFocus() override;
    void HandleSetFocus() override;
    void HandleKillFocus() override;
    void DrawBackground(HDC hdc) override;
    void DrawForeground(HDC hdc) override;
    void SetScrollInfo(const ScrollInfo& info, BOOL vertical) override;
    void ResetScrollInfo() override;

    // ---- Virtual operations added here. ----
    virtual void SetLimit(int32_t limit);
    virtual int32_t GetLimit() const;
    virtual void SetReadOnly(BOOL b);
    virtual BOOL IsReadOnly() const;
    virtual void SetMultiLine(BOOL b);
    virtual BOOL IsMultiLine() const;
    virtual void SetUpperCase(BOOL b);
    virtual BOOL IsUpperCase() const;
    virtual void SetLowerCase(BOOL b);
    virtual BOOL IsLowerCase() const;
    virtual void SetPassword(BOOL b);
    virtual BOOL IsPassword() const;
    virtual void SetNumber(BOOL b);
    virtual BOOL IsNumber() const;
    virtual void SetLetter(BOOL b);
    virtual BOOL IsLetter() const;
    virtual void SetEnglishName(BOOL b);
    virtual BOOL IsEnglishName() const;
    virtual void SetEmail(BOOL b);
    virtual BOOL IsEmail() const;
    virtual void SetMobile(BOOL b);
    virtual BOOL IsMobile() const;
    virtual void SetPhone(BOOL b);
    virtual BOOL IsPhone() const;
    virtual void SetRichEdit(BOOL b);
    virtual BOOL IsRichEdit() const;
    virtual void Copy();
    virtual void Cut();
    virtual void Paste();
    virtual void Delete();
    virtual void SelectAll();
    virtual void SaveAs();
    virtual void Clear();
    virtual CRect GetDropSourceRect();
    virtual void DrawEditBkg(HDC hdc);
    virtual void DrawEditClient(HDC hdc);
    virtual void DrawDropSource(HDC hdc);
    // An element of pasted rich-edit XML that names a view class; ignored here.
    virtual void HandlePasteView(const CXMLNode& node);
    virtual void HandleFontSizeChange();
    virtual void HandleDragSourceFinish();
    virtual void HandleDragTargetFinish();
    // After every typed character; nothing here.
    virtual void HandleInputTextFinish();
    virtual void HandleDragFinish();

    // ---- Forwarded to the edit context. ----
    void InitEditAttribute(const CXMLNode& node);
    // The style and colour default to empty strings here, not to m_fontStyle or m_fontColor. Only
    // the overload with an index has no defaults, so a caller giving a position must also give the
    // highlight, style and colour.
    void AppendText(const std::wstring& text, BOOL highlight = FALSE, const std::wstring& fontStyle = L"",
                    const std::wstring& fontColor = L"");
    void InsertText(const std::wstring& text, BOOL highlight = FALSE, const std::wstring& fontStyle = L"",
                    const std::wstring& fontColor = L"");
    void InsertText(const std::wstring& text, int32_t index, BOOL highlight, const std::wstring& fontStyle,
                    const std::wstring& fontColor);
    void AppendHyperlink(const std::wstring& text, UINT id, BOOL highlight = FALSE,
                         const std::wstring& fontStyle = L"", const std::wstring& fontColor = L"");
    void InsertHyperlink(const std::wstring& text, UINT id, BOOL highlight = FALSE,
                         const std::wstring& fontStyle = L"", const std::wstring& fontColor = L"");
    void InsertHyperlink(const std::wstring& text, int32_t index, UINT id, BOOL highlight,
                         const std::wstring& fontStyle, const std::wstring& fontColor);
    // Unlike text and hyperlinks, an image takes no style arguments, only whether it can be
    // clicked.
    void AppendImage(const std::wstring& path, BOOL clickable = FALSE);
    void InsertImage(const std::wstring& path, BOOL clickable = FALSE);
    void InsertImage(const std::wstring& path, int32_t index, BOOL clickable);
    void AppendView(CVelourView* view);
    void InsertView(CVelourView* view);
    void InsertView(CVelourView* view, int32_t index);
    void AppendXML(const std::wstring& xml);
    void InsertXML(const std::wstring& xml);
    void InsertXML(const std::wstring& xml, int32_t index);
    std::wstring GetXML() const;
    BOOL IsEmpty() const;
    std::vector<CVelourEditObject*> GetAllEditObject() const;
    // Keyed by an int32_t, the same type as the indices InsertImage and InsertView take. A
    // std::map keeps its keys in ascending order and stores one value per key.
    void GetAllImage(std::map<int32_t, std::wstring>& images) const;
    void GetAllView(std::map<int32_t, CVelourView*>& views) const;
    // Reports through the two out parameters rather than a return value; SetSel takes the same
    // pair.
    void GetSel(int32_t& first, int32_t& last) const;
    void SetSel(int32_t first, int32_t last);
    void SetSelAll();
    void SetSelNone();
    void SetSelCount(UINT count);
    BOOL IsSelected() const;
    std::wstring GetSelectedImage() const;
    BOOL IsSaveAsEnable() const;
    int32_t GetCaretPos() const;
    void SetCaretPos(int32_t index);
    CRect GetCaretRect() const;
    void ShowCaret(BOOL show);
    BOOL IsPasteEnable();
    void ResetImageObjectVisibleState();

    // ---- Plain accessors. ----
    std::wstring GetFontColor() const;
    void SetFontColor(const std::wstring& color);
    // These getters return std::wstring by value, so a caller gets its own copy of the stored id.
    std::wstring GetLinkFontColor() const { return m_linkFontColor; }
    void SetLinkFontColor(const std::wstring& color);
    std::wstring GetSelFontColor() const { return m_selFontColor; }
    void SetSelFontColor(const std::wstring& color);
    std::wstring GetSelBkgColor() const { return m_selBkgColor; }
    void SetSelBkgColor(const std::wstring& color);
    std::wstring GetTipsColor() const { return m_tipsColor; }
    void SetTipsColor(const std::wstring& color);
    std::wstring GetFontStyle() const { return m_fontStyle; }
    // Falls back to the normal style only when the link style is empty. With the defaults it
    // returns "ID_FONT_HYPERLINK"; with an empty link style and m_fontStyle "ID_FONT_NORMAL" it
    // returns "ID_FONT_NORMAL".
    std::wstring GetLinkFontStyle() const { return m_linkFontStyle.empty() ? m_fontStyle : m_linkFontStyle; }
    void SetFontStyle(const std::wstring& fontStyle, const std::wstring& linkFontStyle);
    BOOL IsAllowSelect() const { return m_allowSelect; }
    // Stores the flag inline and triggers no repaint and no change to the current selection.
    void SetAllowSelect(BOOL allow) { m_allowSelect = allow; }
    BOOL IsAutoSelectAll() const { return m_autoSelectAll; }
    void SetAutoSelectAll(BOOL b) { m_autoSelectAll = b; }
    BOOL IsNotifyTextChange() const { return m_notifyTextChange; }
    // Unlike the other flag setters, this one is defined out of line.
    void SetNotifyTextChange(BOOL b);
    BOOL IsRedrawEditView() const { return m_redrawEditView; }
    void SetRedrawEditView(BOOL b) { m_redrawEditView = b; }
    // Returns the handle as stored, with no check; it is null until something fills m_hEditBkgDC.
    HDC GetEditBkgDC() const { return m_hEditBkgDC; }
    BOOL IsSelecting() const { return m_selecting; }

    // The edit context; null until InitAttribute.
    CVelourEditViewImpl* GetImpl() const { return m_pImpl; }

protected:
    // A drag of the selection leaves through the platform once the pressed
    // mouse moves this far from a press on the selection.
    void StartSelectionDrag(const CPoint& point);

    CVelourEditViewImpl* m_pImpl = nullptr;
    BOOL m_selecting = FALSE;
    BOOL m_autoSelectAll = FALSE;
    BOOL m_redrawEditView = FALSE;
    BOOL m_notifyTextChange = TRUE;
    BOOL m_allowSelect = TRUE;
    // Starts at 0 and is changed through SetLimit and read back through GetLimit.
    int32_t m_limit = 0;
    // Each colour and font below is the name of a resource, not a value. A field without a layout
    // attribute keeps the default shown here.
    std::wstring m_tipsColor = L"ID_COLOR_TEXT_TIPS";
    std::wstring m_fontColor = L"ID_COLOR_TEXT";
    std::wstring m_linkFontColor = L"ID_COLOR_HYPERLINK";
    std::wstring m_selFontColor = L"ID_COLOR_WHITE";
    std::wstring m_selBkgColor = L"ID_COLOR_EDIT_SEL_BKG";
    std::wstring m_fontStyle = L"ID_FONT_NORMAL";
    std::wstring m_linkFontStyle = L"ID_FONT_HYPERLINK";
    // This DC and m_hEditBkgBitmap both start null and are held as raw handles next to the impl
    // pointer.
    HDC m_hEditBkgDC = nullptr;
    HBITMAP m_hEditBkgBitmap = nullptr;
    // A press on the selection that may become a drag.
    BOOL m_dragPending = FALSE;
    // Where the press that set m_dragPending landed; the distance that starts a selection drag is
    // measured from this point.
    CPoint m_dragPress;
};

// A field that changes its text colour with the focus, drops the focus on
// Return and shows itself as a plain label while unfocused.
class CVelourEditViewEx : public CVelourEditView {
public:
    explicit CVelourEditViewEx(CVelourView* parent = nullptr);
    static CVelourView* Create(CVelourView* parent);

    std::wstring GetClassNameW() const override;
    void InitAttribute(const CXMLNode& node) override;
    void HandleSetFocus() override;
    void HandleKillFocus() override;
    void HandleKeyDown(UINT key, UINT repeat, UINT flags, BOOL& handled) override;
    void HandleLButtonDown(const CPoint& point, BOOL& handled) override;
    void DrawForeground(HDC hdc) override;

    // These three setters only store a value inline and repaint nothing, so a change made while
    // the field is focused shows only at the next paint.
    void SetKillFocusColor(const std::wstring& color) { m_killFocusColor = color; }
    void SetFocusedColor(const std::wstring& color) { m_focusedColor = color; }
    void SetFocusSelAll(BOOL b) { m_focusSelAll = b; }

protected:
    // Both colours default to "ID_COLOR_TEXT", so the text looks the same focused and unfocused
    // until at least one of them is set.
    std::wstring m_killFocusColor = L"ID_COLOR_TEXT";
    std::wstring m_focusedColor = L"ID_COLOR_TEXT";
    // TRUE by default; SetFocusSelAll is the only setter and stores the flag without touching the
    // current selection.
    BOOL m_focusSelAll = TRUE;
};

// Read-only rich text that can be switched into editing.
class CVelourEditTextView : public CVelourEditView {
public:
    explicit CVelourEditTextView(CVelourView* parent = nullptr);
    static CVelourView* Create(CVelourView* parent);

    std::wstring GetClassNameW() const override;
    void HandleBuildFinish() override;
    void SetScrollPos(int32_t pos, BOOL vertical) override;
    // Overridden here, so whether this view is read-only can depend on the edit mode rather than
    // only on the flag SetReadOnly keeps.
    BOOL IsReadOnly() const override;
    void DrawEditBkg(HDC hdc) override;

    void SetEditMode(BOOL edit);
    // Reads m_editMode directly; SetEditMode is the only writer shown and is defined out of line.
    BOOL IsEditMode() const { return m_editMode; }

private:
    // Starts FALSE, so a new view begins in the read-only state until SetEditMode(TRUE) is called.
    BOOL m_editMode = FALSE;
};

}  // namespace UI
