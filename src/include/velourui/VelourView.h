// The base of every view: a node of the view tree (parent, owned children in
// insertion order, owner dialog), its identity and state, the values the
// layout XML sets on it, measuring, hit testing, the default input handlers
// that carry mouse events down the tree, and the two painting layers with the
// partial repaint of one view.
#pragma once

#include "plat/gdi.h"
#include "plat/types.h"
#include "velourui/Geometry.h"
#include "velourui/TimerListener.h"
#include "velourui/Types.h"
#include "velourui/VelourMsgMap.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace UI {

class CVelourDialog;
class CVelourExtensionMsgMap;
class CXMLNode;
class CRedrawLock;

// One value, not flags. The view itself sets only Normal, Disabled and
// Hidden; controls use Hot and Pressed for their looks.
enum class ViewState : int32_t {
    Normal = 0,
    Hot = 1,
    Pressed = 2,
    Disabled = 3,
    Hidden = 4,
};

// Kinds of relative-layout rules, applied in increasing order.
enum class RelativeRuleType : int32_t {
    ToLeftOf = 0,
    ToTopOf = 1,
    ToRightOf = 2,
    ToBottomOf = 3,
    AlignLeftOf = 4,
    AlignTopOf = 5,
    AlignRightOf = 6,
    AlignBottomOf = 7,
    AlignParentLeft = 8,
    AlignParentTop = 9,
    AlignParentRight = 10,
    AlignParentBottom = 11,
    AlignParentHorizontalCenter = 12,
    AlignParentVerticalCenter = 13,
};

// A view's relative rules: (sibling id, offset) per kind; rules that refer
// to the parent store 0 as the id.
using LayoutRelative = std::map<RelativeRuleType, std::pair<int32_t, int32_t>>;

// The scroll state of one direction of a scrolling view.
struct ScrollInfo {
    int32_t nRange = 0;  // the largest position
    int32_t nPage = 0;   // the visible extent
    int32_t nLine = 0;
    int32_t nPos = 0;    // 0 up to nRange

    friend bool operator==(const ScrollInfo&, const ScrollInfo&) = default;
};

// Ids from this one up name the inner children of composite views.
constexpr int32_t VELOUR_CHILD_ID_BASE = 100000;

class CVelourView : public CTimerListener {
public:
    using ViewList = std::vector<CVelourView*>;

    // A view made with a parent is that parent's child at once (AddChild).
    explicit CVelourView(CVelourView* parent = nullptr);
    // Deletes the children, tells the parent and the owner dialog, and takes
    // itself out of a parent that still lists it.
    ~CVelourView() override;

    CVelourView(const CVelourView&) = delete;
    CVelourView& operator=(const CVelourView&) = delete;

    // Allocates a view under the parent; registered as "VelourView".
    static CVelourView* Create(CVelourView* parent);

    // ---- Virtual operations, in slot order. ----
    void HandleTimer(uint32_t id) override;
    // The class name with its leading "C".
    virtual std::wstring GetClassNameW() const;
    // The handler table of the view's class (VELOUR_DECLARE_MESSAGE_MAP).
    virtual CVelourMsgMap* GetMessageMap();
    // Reads the layout attributes in their fixed order.
    virtual void InitAttribute(const CXMLNode& node);

    virtual void SetId(int32_t id);
    virtual int32_t GetId() const;
    virtual void SetMode(int32_t mode);
    virtual int32_t GetMode() const;
    // Shows the children of that mode and hides the others of a nonzero mode.
    virtual void SwitchChildMode(int32_t mode);
    virtual int32_t GetChildMode();
    virtual void SetCursor(int32_t cursor);
    virtual int32_t GetCursor() const;
    virtual void SetText(const std::wstring& text);
    virtual std::wstring GetText() const;
    virtual void SetTips(const std::wstring& tips);
    virtual std::wstring GetTips() const;
    virtual void SetVelourTips(const std::wstring& layout);
    virtual std::wstring GetVelourTips() const;
    virtual void SetVelourTipsOffset(const CPoint& offset);
    virtual CPoint GetVelourTipsOffset() const;
    virtual void SetMenu(const std::wstring& menu);
    virtual std::wstring GetMenu() const;
    virtual void SetImage(const std::wstring& image);
    virtual std::wstring GetImage() const;
    virtual void SetColor(const std::wstring& color);
    virtual std::wstring GetColor() const;
    virtual void SetBkgImage(const std::wstring& image);
    virtual std::wstring GetBkgImage() const;
    virtual void SetBkgColor(const std::wstring& color);
    virtual std::wstring GetBkgColor() const;
    virtual void SetBorderColor(const std::wstring& color);
    virtual std::wstring GetBorderColor() const;
    virtual void SetMaxWidth(int32_t width);
    virtual int32_t GetMaxWidth() const;
    virtual void SetMinWidth(int32_t width);
    virtual int32_t GetMinWidth() const;
    virtual void SetMaxHeight(int32_t height);
    virtual int32_t GetMaxHeight() const;
    virtual void SetMinHeight(int32_t height);
    virtual int32_t GetMinHeight() const;
    virtual void SetLayoutWidth(int32_t width);
    virtual int32_t GetLayoutWidth() const;
    virtual void SetLayoutHeight(int32_t height);
    virtual int32_t GetLayoutHeight() const;
    virtual void SetLayoutMargin(LayoutMargin margin);
    virtual void SetHorizontalAlignment(HorizontalAlignment alignment);
    virtual void SetVerticalAlignment(VerticalAlignment alignment);
    virtual void SetLayoutToLeftOf(int32_t id, int32_t offset);
    virtual void SetLayoutToTopOf(int32_t id, int32_t offset);
    virtual void SetLayoutToRightOf(int32_t id, int32_t offset);
    virtual void SetLayoutToBottomOf(int32_t id, int32_t offset);
    virtual void SetLayoutAlignLeftOf(int32_t id, int32_t offset);
    virtual void SetLayoutAlignTopOf(int32_t id, int32_t offset);
    virtual void SetLayoutAlignRightOf(int32_t id, int32_t offset);
    virtual void SetLayoutAlignBottomOf(int32_t id, int32_t offset);
    virtual void SetLayoutAlignParentLeft(int32_t offset);
    virtual int32_t GetLayoutAlignParentLeft() const;
    virtual void SetLayoutAlignParentTop(int32_t offset);
    virtual int32_t GetLayoutAlignParentTop() const;
    virtual void SetLayoutAlignParentRight(int32_t offset);
    virtual int32_t GetLayoutAlignParentRight() const;
    virtual void SetLayoutAlignParentBottom(int32_t offset);
    virtual int32_t GetLayoutAlignParentBottom() const;
    virtual void SetLayoutAlignParentHorizontalCenter(int32_t offset);
    virtual void SetLayoutAlignParentVerticalCenter(int32_t offset);
    virtual LayoutMargin GetLayoutMargin() const;
    virtual HorizontalAlignment GetHorizontalAlignment() const;
    virtual VerticalAlignment GetVerticalAlignment() const;
    virtual LayoutRelative GetLayoutRelative() const;
    // Stores the rectangle; containers also arrange their children.
    virtual void SetRect(const CRect& rect);
    virtual CRect GetRect() const;
    virtual CRect GetClientRect() const;
    // Builds the named layout's elements in as children, then
    // HandleBuildFinish.
    virtual void SetLayout(const std::wstring& layout);
    virtual void SetState(ViewState state);
    virtual ViewState GetState() const;
    // The owner dialog: the parent's owner, null without a parent; a dialog
    // answers itself.
    virtual CVelourDialog* GetOwner();
    virtual void SetParent(CVelourView* parent);
    virtual CVelourView* GetParent() const;
    // Each looks the child up by id (GetChildById) and sets its value.
    virtual void SetChildText(int32_t id, const std::wstring& text);
    virtual void SetChildImage(int32_t id, const std::wstring& image);
    virtual void SetChildColor(int32_t id, const std::wstring& color);
    // Text views only.
    virtual void SetChildFontColor(int32_t id, const std::wstring& color);
    virtual void SetChildFontStyle(int32_t id, const std::wstring& style);
    virtual void SetRedrawOwner(BOOL redraw);
    virtual BOOL IsRedrawOwner() const;
    virtual void SetRedrawParent(BOOL redraw);
    virtual BOOL IsRedrawParent() const;
    virtual void SetRedrawAllChild(BOOL redraw);
    virtual BOOL IsRedrawAllChild() const;
    virtual void SetAllowLButtonDownCheckListItem(BOOL allow);
    virtual BOOL IsAllowLButtonDownCheckListItem() const;
    virtual void SetAllowGetChild(BOOL allow);
    virtual BOOL IsAllowGetChild() const;
    // The clipboard formats under which the view accepts a dragged object.
    virtual void SetDrag(const std::vector<UINT>& formats);
    virtual BOOL IsDrag(UINT format) const;
    virtual void SetAllowDrag(BOOL allow);
    virtual BOOL IsAllowDrag() const;
    virtual void SetMenuPopup(BOOL popup);
    virtual BOOL IsMenuPopup() const;
    virtual void SetVisible(BOOL visible);
    // FALSE when the view or an ancestor is hidden.
    virtual BOOL IsVisible() const;
    virtual void SetEnable(BOOL enable);
    // FALSE when the view or an ancestor is disabled.
    virtual BOOL IsEnable() const;
    virtual void SetFocus(BOOL focus);
    virtual BOOL IsFocus();
    // The positions of the nearest scrolling view at or above this one, with
    // its client rectangle in rect; (0, 0) and the own client rectangle when
    // there is none below the owner.
    virtual CPoint GetScrollOffset(CRect& rect);
    virtual ScrollInfo GetScrollInfo(BOOL vertical) const;
    virtual void GetWrapContentSize(CSize& size);
    // Fills the components that are 0 on entry: the layout size plus margins,
    // clamped by the Min and Max sizes.
    virtual void GetLayoutSize(CSize& size);
    virtual BOOL IsHandleMouseMove() const;
    virtual BOOL IsHandleMouseWheel() const;
    virtual BOOL IsHandleTabKeyDown() const;
    virtual BOOL IsHandleUpdateUI() const;
    virtual BOOL IsEditListView() const;
    virtual BOOL IsEditView() const;
    virtual BOOL IsCefView() const;
    virtual BOOL IsFloatView() const;
    virtual BOOL IsDragIng() const;
    // The view or ancestor whose message map updates this view's Id.
    virtual BOOL IsUpdateUI(CVelourView** target);
    virtual HDC GetBkgDC();
    virtual HDC GetMemDC();
    virtual void AddChild(CVelourView* view);
    virtual void RemoveChild(CVelourView* view);
    virtual void DeleteChild(CVelourView* view);
    virtual void DeleteAllChild();
    // A descendant at any depth.
    virtual BOOL IsChild(CVelourView* view) const;
    // The position among the children that are not hidden; -1 when none.
    virtual int32_t GetChildIndex(CVelourView* view);
    virtual CVelourView* GetFloatParent();
    virtual CVelourView* GetChildByIndex(int32_t index);
    // Direct children first, then each child's subtree in order; null for
    // ids of 0 or less.
    virtual CVelourView* GetChildById(int32_t id);
    virtual ViewList& GetAllChild();
    // The children that painting and hit testing walk.
    virtual ViewList& GetVisibleChild();
    // The first child that takes mouse input and holds the point.
    virtual CVelourView* HitTest(const CPoint& point);
    virtual CVelourView* HitTestDrag(const CPoint& point, UINT format);
    virtual CVelourView* HitTestMouseWheel(const CPoint& point);
    virtual void HandleBuildFinish();
    virtual void HandleVisibleStateChange();
    virtual void HandleChildDelete(CVelourView* view);
    virtual void HandleSetCursor(const CPoint& point, BOOL& handled);
    virtual void HandleMouseEnter();
    virtual void HandleMouseLeave();
    virtual void HandleMouseWheel(int32_t delta);
    virtual void HandleMouseMove(const CPoint& point, UINT flags);
    virtual void HandleDragMouseMove(const CPoint& point);
    virtual void HandleMouseHover(const CPoint& point);
    virtual void HandleLButtonUp(const CPoint& point);
    virtual void HandleLButtonDown(const CPoint& point, BOOL& handled);
    virtual void HandleLButtonDblClk(const CPoint& point, BOOL& handled);
    virtual void HandleRButtonUp(const CPoint& point, BOOL& handled);
    virtual void HandleRButtonDown(const CPoint& point);
    virtual void HandleKeyDown(UINT ch, UINT repeat, UINT flags, BOOL& handled);
    virtual void HandleKeyUp(UINT ch, UINT repeat, UINT flags, BOOL& handled);
    virtual void HandleChar(UINT ch, UINT repeat, UINT flags, BOOL& handled);
    virtual void HandleBeginDragDrop();
    virtual void HandleEndDragDrop();
    // Drags the view out; runs the drag loop.
    virtual void HandleDragDrop(const CPoint& point);
    virtual void HandleTabKeyDownSetFocus();
    virtual void HandleSetFocus();
    virtual void HandleKillFocus();
    // The view's two layers, in owner-window coordinates.
    virtual void DrawBackground(HDC hdc);
    virtual void DrawForeground(HDC hdc);
    // Repaints the view's area of the owner's frame; with TRUE the window
    // shows the frame at once.
    virtual void RedrawView(BOOL update);
    // The page-query table of a browser view; null for every other view.
    virtual CVelourExtensionMsgMap* GetExtensionMessageMap();

    // ---- Not virtual. ----
    // User attributes by name.
    void SetAttribute(const std::wstring& name, const std::wstring& value);
    std::wstring GetAttribute(const std::wstring& name) const;
    void SetLongAttribute(const std::wstring& name, int32_t value);
    int32_t GetLongAttribute(const std::wstring& name) const;
    // The one user value; wide enough for a pointer.
    void SetAttribute(intptr_t value);
    intptr_t GetAttribute() const;

    // The redraw is locked on the view or an ancestor.
    BOOL IsLockRedraw() const;

    // The press point of a possible drag; (0, 0) when none.
    CPoint GetDragStartPoint() const { return m_ptDragStart; }
    // The child that last received HandleMouseEnter.
    CVelourView* GetHoverChild() const { return m_pHoverChild; }

    // Whether a pointer-sized value (a message parameter) is the address of
    // a view that exists now. Nothing is dereferenced to answer.
    static bool IsLiveView(const void* p);
    // The live view at that address, or null.
    static CVelourView* FromParam(LPARAM p);

    // Empty and without base: the root of every chain.
    static CVelourMsgMap messageMap;

protected:
    friend class CRedrawLock;
    // +1 for TRUE, -1 for FALSE; only the redraw lock guard calls it.
    void LockRedraw(BOOL lock);

    // Whether the child's rectangle holds the point (zero-width and
    // zero-height rectangles are hit on their line).
    static BOOL ContainsPoint(const CRect& rect, const CPoint& point);

    ViewList m_listChild;
    ViewState m_state = ViewState::Normal;
    CRect m_rect;
    CVelourView* m_pParent = nullptr;
    CVelourView* m_pHoverChild = nullptr;
    LayoutMargin m_margin;
    HorizontalAlignment m_horzAlignment = HorizontalAlignment::Center;
    VerticalAlignment m_vertAlignment = VerticalAlignment::Center;
    LayoutRelative m_layoutRelative;
    std::set<UINT> m_setDragFormat;
    int32_t m_id = 0;
    int32_t m_mode = 0;
    int32_t m_cursor = 0;
    int32_t m_maxWidth = 0;
    int32_t m_minWidth = 0;
    int32_t m_maxHeight = 0;
    int32_t m_minHeight = 0;
    int32_t m_layoutWidth = WrapContent;
    int32_t m_layoutHeight = WrapContent;
    int32_t m_lockRedraw = 0;
    BOOL m_allowDrag = FALSE;
    BOOL m_dragIng = FALSE;
    BOOL m_menuPopup = FALSE;
    BOOL m_allowGetChild = TRUE;
    BOOL m_allowLButtonDownCheckListItem = TRUE;
    BOOL m_redrawOwner = FALSE;
    BOOL m_redrawParent = FALSE;
    BOOL m_redrawAllChild = FALSE;
    CPoint m_ptDragStart;
    CPoint m_velourTipsOffset;
    std::wstring m_text;
    std::wstring m_tips;
    std::wstring m_velourTips;
    std::wstring m_menu;
    std::wstring m_image;
    std::wstring m_color;
    std::wstring m_bkgImage;
    std::wstring m_bkgColor;
    std::wstring m_borderColor;
    intptr_t m_userValue = 0;
    std::map<std::wstring, std::wstring> m_mapAttribute;

private:
    // Tells the owner dialog that this view is going away.
    void NotifyOwnerOfDelete();
    CVelourView* HoverChildAt(const CPoint& point);
    void SetRule(RelativeRuleType kind, int32_t id, int32_t offset);
    int32_t GetParentRule(RelativeRuleType kind) const;
};

}  // namespace UI
