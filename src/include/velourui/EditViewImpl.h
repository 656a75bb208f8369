// The edit context behind an edit view: the content as a vector of edit
// objects, the selection, anchor and caret index, the style and filter bits
// and the input rules. Every change runs through the command manager; the
// layout engine places and draws the content.
#pragma once

#include "plat/gdi.h"
#include "plat/types.h"
#include "velourui/EditObjectArray.h"
#include "velourui/Geometry.h"
#include "velourui/VelourView.h"

#include <list>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace UI {

class CVelourScrollView;
class CVelourEditObject;
class CEditHyperlinkObject;
class CEditImageObject;
class CEditCommandManager;
class CEditLayoutEngine;
class CXMLNode;
class CVelourEditCaret;
class CVelourEditView;

// Sent to the owner dialog after every change of content; wParam the view's
// id, lParam the view.
constexpr UINT WM_VELOUR_EDIT_TEXT_CHANGE = 2036;

// Style bits.
constexpr UINT ES_VELOUR_MULTILINE = 0x4;
constexpr UINT ES_VELOUR_UPPERCASE = 0x8;
constexpr UINT ES_VELOUR_LOWERCASE = 0x10;
constexpr UINT ES_VELOUR_PASSWORD = 0x20;
constexpr UINT ES_VELOUR_READONLY = 0x800;
constexpr UINT ES_VELOUR_NUMBER = 0x2000;

// Filter bits.
constexpr UINT EF_VELOUR_LETTER = 0x1;
constexpr UINT EF_VELOUR_EMAIL = 0x2;
constexpr UINT EF_VELOUR_MOBILE = 0x4;
constexpr UINT EF_VELOUR_PHONE = 0x8;
constexpr UINT EF_VELOUR_ENGLISHNAME = 0x10;

class CVelourEditViewImpl {
public:
    // The view is the scrolling view that shows the content (may be null).
    explicit CVelourEditViewImpl(CVelourScrollView* view);
    // Deletes the command manager, the engine and every object ever made.
    ~CVelourEditViewImpl();

    CVelourEditViewImpl(const CVelourEditViewImpl&) = delete;
    CVelourEditViewImpl& operator=(const CVelourEditViewImpl&) = delete;

    // ---- Life. ----
    // InitEditAttribute, then CreateEngines.
    void Init(const CXMLNode& node);
    void InitEditAttribute(const CXMLNode& node);
    // The caret view, a child of the edit view.
    void CreateCaret();
    // The command manager and the engine (multi-line with MultiLine set
    // now, else single-line, which also turns the view's wheel off).
    void CreateEngines();

    // ---- Inserting. ----
    void InsertText(const std::wstring& text, BOOL highlight, const std::wstring& fontStyle,
                    const std::wstring& fontColor);
    void InsertText(const std::wstring& text, int32_t index, BOOL highlight, const std::wstring& fontStyle,
                    const std::wstring& fontColor);
    void AppendText(const std::wstring& text, BOOL highlight, const std::wstring& fontStyle,
                    const std::wstring& fontColor);
    void InsertHyperlink(const std::wstring& text, UINT id, BOOL highlight, const std::wstring& fontStyle,
                         const std::wstring& fontColor);
    void InsertHyperlink(const std::wstring& text, int32_t index, UINT id, BOOL highlight,
                         const std::wstring& fontStyle, const std::wstring& fontColor);
    void AppendHyperlink(const std::wstring& text, UINT id, BOOL highlight, const std::wstring& fontStyle,
                         const std::wstring& fontColor);
    void InsertImage(const std::wstring& path, BOOL clickable);
    void InsertImage(const std::wstring& path, int32_t index, BOOL clickable);
    void AppendImage(const std::wstring& path, BOOL clickable);
    void InsertView(CVelourView* view);
    void InsertView(CVelourView* view, int32_t index);
    void AppendView(CVelourView* view);
    void InsertNewLine();
    void SetText(const std::wstring& text);
    // Rich-edit XML ("VelourEditViewXML") at the caret, at index, at the end.
    // Malformed, nested or oversized XML inserts nothing (FALSE).
    BOOL InsertXML(const std::wstring& xml);
    BOOL InsertXML(const std::wstring& xml, int32_t index);
    BOOL AppendXML(const std::wstring& xml);

    // ---- Used by the commands. ----
    // Before the caret's object (appended at the end), visible, caret + 1.
    void InsertObject(CVelourEditObject* object);
    // Takes the objects first .. last (inclusive) out of the content.
    void RemoveRange(int32_t first, int32_t last);
    void AddEditObject(CVelourEditObject* object);
    // Room for `count` more objects at once, before a long text's objects
    // are made: its lists grow once, not doubling all the way.
    void ReserveObjects(size_t count);
    CVelourEditObject* GetEditObject(int32_t index) const;
    void NotifyTextChange();
    void Refresh();
    // What changed in the content since the multi-line engine last laid it
    // out: nothing, one run [lo, hi) of indexes in the content as it is now
    // (everything from hi on is the old content moved), or everything.
    enum class LayoutDirty { None, Range, All };
    LayoutDirty TakeLayoutDirty(int32_t& lo, int32_t& hi);
    void MarkLayoutDirtyAll() { m_dirty = LayoutDirty::All; }
    void Undo();
    void Redo();

    // ---- Deleting. ----
    void Delete();
    void DeleteBackward();
    void DeleteAt(int32_t index);
    void DeleteRange(int32_t first, int32_t last);
    void Clear();
    void RemoveObject(CVelourEditObject* object);

    // ---- Reading. ----
    // Images and embedded views read as one space.
    std::wstring GetText() const;
    std::wstring GetTextInRange(int32_t first, int32_t last) const;
    BOOL IsEmpty() const { return m_vecObject.empty(); }
    void GetAllImage(std::map<int32_t, std::wstring>& images) const;
    void GetAllView(std::map<int32_t, CVelourView*>& views) const;
    std::wstring GetSelectedImage() const;
    std::wstring GetImageInRange(int32_t first, int32_t last) const;
    BOOL IsSaveAsEnable() const;
    void SaveAs();
    // The rich-edit XML of the objects first .. last - 1, and of everything.
    std::wstring ToXML(int32_t first, int32_t last) const;
    std::wstring GetXML() const;
    const CEditObjectArray& GetAllEditObject() const { return m_vecObject; }
    size_t GetRegisteredObjectCount() const { return m_listAllObject.size(); }

    // ---- Selection, by object index; [first, last). ----
    void GetSel(int32_t& first, int32_t& last) const;
    void SetSel(int32_t first, int32_t last);
    void SetSelAll();
    void SetSelNone();
    void SelectAll();
    void ResetSelection();
    void UpdateSelCount();
    UINT GetSelCount() const { return m_selCount; }
    void SetSelCount(UINT count) { m_selCount = count; }
    BOOL IsSelected() const { return m_selCount != 0; }
    UINT GetAnchor() const { return m_anchor; }

    // ---- Caret. ----
    int32_t GetCaretPos() const { return m_caretIndex; }
    void SetCaretPos(int32_t index);
    void SetCaretIndex(int32_t index);
    void UpdateCaret();
    CRect GetCaretRectFromIndex(int32_t index);
    CPoint GetPointFromIndex(int32_t index);
    CRect GetCaretRect() const;
    void ShowCaret(BOOL show);
    // Focus gained or lost: the caret shows or hides; a lost focus also
    // cancels an unfinished input-method composition.
    void SetFocusState(BOOL focus);
    CVelourEditCaret* GetCaret() const { return m_pCaret; }
    // Whether the caret may stand before object index: never inside a
    // character cluster (combining marks, emoji sequences).
    BOOL IsCaretStop(int32_t index) const;
    int32_t PrevCaretStop(int32_t index) const;
    int32_t NextCaretStop(int32_t index) const;

    // ---- Geometry. ----
    // The text area: the view's rectangle less the background image's insets.
    CRect GetClientRect() const;
    // The text area less the room of a showing scroll bar.
    CRect GetViewClientRect() const;
    void GetWrapContentSize(CSize& size);
    void SetRect(const CRect& rect);
    void SetScrollInfo(const ScrollInfo& info);
    void ResetScrollInfo();
    // Measures every object again and the default line height.
    void SetFontStyle(const std::wstring& fontStyle);
    int32_t GetDefaultLineHeight() const { return m_defaultLineHeight; }
    int32_t GetLineCount();
    int32_t GetLineFromIndex(int32_t index);
    int32_t GetLineHeight(int32_t line);
    CRect GetTextRect(int32_t line);
    int32_t GetIndexFromPoint(const CPoint& point);
    CVelourEditObject* HitTest(const CPoint& point);
    void MakeIndexVisible(int32_t index);
    void DrawEditClient(HDC hdc);
    void ResetImageObjectVisibleState();
    void RedrawCaretOver(CEditImageObject* image);
    void RedrawView();

    // ---- Appearance ids and limits (the edit view's values). ----
    std::wstring GetFontStyle() const { return m_fontStyle; }
    // The size of a text in the edit view's font style. Single characters
    // are measured once per font style: a long text repeats them.
    CSize MesureText(const std::wstring& text);
    std::wstring GetFontColor() const;
    void SetFontColor(const std::wstring& color) { m_fontColor = color; }
    std::wstring GetLinkFontStyle() const { return m_linkFontStyle.empty() ? m_fontStyle : m_linkFontStyle; }
    void SetLinkFontStyle(const std::wstring& style) { m_linkFontStyle = style; }
    std::wstring GetLinkFontColor() const { return m_linkFontColor; }
    void SetLinkFontColor(const std::wstring& color) { m_linkFontColor = color; }
    std::wstring GetSelFontColor() const { return m_selFontColor; }
    void SetSelFontColor(const std::wstring& color) { m_selFontColor = color; }
    std::wstring GetSelBkgColor() const { return m_selBkgColor; }
    void SetSelBkgColor(const std::wstring& color) { m_selBkgColor = color; }
    std::wstring GetTipsColor() const { return m_tipsColor; }
    void SetTipsColor(const std::wstring& color) { m_tipsColor = color; }
    int32_t GetLimit() const { return m_limit; }
    void SetLimit(int32_t limit) { m_limit = limit; }
    BOOL IsNotifyTextChange() const { return m_notifyTextChange; }
    void SetNotifyTextChange(BOOL notify) { m_notifyTextChange = notify; }

    // ---- Style and filter bits. ----
    UINT GetStyle() const { return m_style; }
    UINT GetFilter() const { return m_filter; }
    void SetMultiLine(BOOL b) { SetStyleBit(ES_VELOUR_MULTILINE, b); }
    BOOL IsMultiLine() const { return (m_style & ES_VELOUR_MULTILINE) ? 1 : 0; }
    void SetUpperCase(BOOL b) { SetStyleBit(ES_VELOUR_UPPERCASE, b); }
    BOOL IsUpperCase() const { return (m_style & ES_VELOUR_UPPERCASE) ? 1 : 0; }
    void SetLowerCase(BOOL b) { SetStyleBit(ES_VELOUR_LOWERCASE, b); }
    BOOL IsLowerCase() const { return (m_style & ES_VELOUR_LOWERCASE) ? 1 : 0; }
    void SetPassword(BOOL b) { SetStyleBit(ES_VELOUR_PASSWORD, b); }
    BOOL IsPassword() const { return (m_style & ES_VELOUR_PASSWORD) ? 1 : 0; }
    void SetReadOnly(BOOL b) { SetStyleBit(ES_VELOUR_READONLY, b); }
    BOOL IsReadOnly() const { return (m_style & ES_VELOUR_READONLY) ? 1 : 0; }
    void SetNumber(BOOL b) { SetStyleBit(ES_VELOUR_NUMBER, b); }
    BOOL IsNumber() const { return (m_style & ES_VELOUR_NUMBER) ? 1 : 0; }
    void SetLetter(BOOL b) { SetFilterBit(EF_VELOUR_LETTER, b); }
    BOOL IsLetter() const { return (m_filter & EF_VELOUR_LETTER) ? 1 : 0; }
    void SetEmail(BOOL b) { SetFilterBit(EF_VELOUR_EMAIL, b); }
    BOOL IsEmail() const { return (m_filter & EF_VELOUR_EMAIL) ? 1 : 0; }
    void SetMobile(BOOL b) { SetFilterBit(EF_VELOUR_MOBILE, b); }
    BOOL IsMobile() const { return (m_filter & EF_VELOUR_MOBILE) ? 1 : 0; }
    void SetPhone(BOOL b) { SetFilterBit(EF_VELOUR_PHONE, b); }
    BOOL IsPhone() const { return (m_filter & EF_VELOUR_PHONE) ? 1 : 0; }
    void SetEnglishName(BOOL b) { SetFilterBit(EF_VELOUR_ENGLISHNAME, b); }
    BOOL IsEnglishName() const { return (m_filter & EF_VELOUR_ENGLISHNAME) ? 1 : 0; }
    void SetRichEdit(BOOL b) { m_richEdit = b; }
    BOOL IsRichEdit() const { return m_richEdit; }

    // ---- Clipboard and drag. ----
    void Copy();
    void Cut();
    void Paste();
    BOOL IsPasteEnable();
    CRect GetDropSourceRect();
    void DrawDropSource(HDC hdc);
    void HandleDragMouseMove(const CPoint& point);

    // ---- Keyboard and mouse. ----
    void HandleKeyDown(UINT key, UINT repeat, UINT flags, BOOL& handled);
    void HandleKeyUp(UINT key, UINT repeat, UINT flags, BOOL& handled);
    void HandleChar(UINT ch, UINT repeat, UINT flags, BOOL& handled);
    void HandleLButtonDown(const CPoint& point, BOOL& handled);
    void HandleMouseMove(const CPoint& point);
    void HandleLButtonUp(const CPoint& point);
    void HandleLButtonDblClk(const CPoint& point, BOOL& handled);
    void HandleRButtonDown(const CPoint& point);
    void HandleRButtonUp(const CPoint& point, BOOL& handled);
    void HandleSetCursor(const CPoint& point, BOOL& handled);
    void HandleMouseEnter();
    void HandleMouseLeave();
    void MoveCaretLeft();
    void MoveCaretRight();
    void MoveCaretUp();
    void MoveCaretDown();
    void MoveCaretToPoint(const CPoint& p);
    void MoveCaretHome();
    void MoveCaretEnd();
    void BeginClickSelection();

    // ---- Links. ----
    void SetPressedHyperlink(CEditHyperlinkObject* link) { m_pPressedLink = link; }
    CEditHyperlinkObject* GetPressedHyperlink() const { return m_pPressedLink; }

    CVelourScrollView* GetEditView() const { return m_pView; }
    // The view as an edit view; null for any other scrolling view.
    CVelourEditView* GetEditViewObject() const;
    CEditCommandManager* GetCommandManager() const { return m_pCommandManager; }
    CEditLayoutEngine* GetEngine() const { return m_pEngine; }

    // Whether a whole text passes the filters that are set.
    BOOL IsTextAccepted(const std::wstring& text) const;

private:
    void SetStyleBit(UINT bit, BOOL on) { m_style = on ? (m_style | bit) : (m_style & ~bit); }
    void SetFilterBit(UINT bit, BOOL on) { m_filter = on ? (m_filter | bit) : (m_filter & ~bit); }
    // Layout, caret and redraw after a change.
    void AfterChange();
    // The view's read-only answer (a subclass may differ from the style).
    BOOL IsViewReadOnly() const;
    HWND OwnerWindow() const;
    // Whether the clipboard's XML holds something this edit would insert.
    BOOL HasInsertableXML(const std::wstring& xml) const;

    BOOL m_richEdit = FALSE;
    UINT m_selCount = 0;
    UINT m_style = 0;
    UINT m_filter = 0;
    UINT m_anchor = 0;
    int32_t m_defaultLineHeight = 18;
    CVelourScrollView* m_pView;
    int32_t m_caretIndex = 0;
    CEditHyperlinkObject* m_pPressedLink = nullptr;
    CVelourEditCaret* m_pCaret = nullptr;
    LayoutDirty m_dirty = LayoutDirty::All;
    int32_t m_dirtyLo = 0;
    int32_t m_dirtyHi = 0;
    std::vector<CVelourEditObject*> m_listAllObject;
    CEditObjectArray m_vecObject;
    std::unordered_map<wchar_t, CSize> m_charSizes;
    CEditCommandManager* m_pCommandManager = nullptr;
    CEditLayoutEngine* m_pEngine = nullptr;

    std::wstring m_fontStyle = L"ID_FONT_NORMAL";
    std::wstring m_fontColor = L"ID_COLOR_TEXT";
    std::wstring m_linkFontStyle = L"ID_FONT_HYPERLINK";
    std::wstring m_linkFontColor = L"ID_COLOR_HYPERLINK";
    std::wstring m_selFontColor = L"ID_COLOR_WHITE";
    std::wstring m_selBkgColor = L"ID_COLOR_EDIT_SEL_BKG";
    std::wstring m_tipsColor = L"ID_COLOR_TEXT_TIPS";
    int32_t m_limit = 0;
    BOOL m_notifyTextChange = TRUE;
};

}  // namespace UI
