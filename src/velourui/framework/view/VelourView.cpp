/*
 * The base view: a tree node that owns its children, holds the visual and layout settings read
 * from XML, and keeps a state of Normal, Hidden or Disabled. Visibility, enabling and redraw locks
 * combine up the parent chain. Creating a view with a parent appends it to that parent's list.
 * Deleting a view deletes its children first and then unlinks it from a parent that is still
 * alive. A shared registry of live addresses lets a pointer carried in a message parameter be
 * checked before use. Layout rules are stored per kind for relative layouts to read, and
 * InitAttribute applies an element's attributes in a fixed order.
 */
#include "velourui/VelourView.h"

#include "plat/debug.h"
#include "velourui/BuildHelper.h"
#include "velourui/StringHelper.h"
#include "velourui/VelourFactory.h"
#include "velourui/VelourTextView.h"
#include "velourui/VelourUI.h"
#include "velourui/XMLNode.h"

#include <algorithm>
#include <unordered_set>

namespace UI {

// One message map shared by every plain view; GetMessageMap returns it.
CVelourMsgMap CVelourView::messageMap;

namespace {

// Views that exist now, so that a view pointer carried in a message
// parameter is used only while the view is alive. Created on first use:
// views may be built during static initialisation.
std::unordered_set<const void*>& LiveViews() {
    static std::unordered_set<const void*> views;
    return views;
}

// Registers the base view with the factory during static initialisation.
struct Registration {
    Registration() { CVelourFactory::GetInstance()->Register("CVelourView", &CVelourView::Create); }
} s_registration;

// Text, tips and child text attributes pass through VelourUI::GetString before they are stored.
std::wstring ResolveString(const std::wstring& text) {
    return VelourUI::GetString(text);
}

}  // namespace

// The view is registered as live before it joins the parent. From then on the parent owns it, and
// deleting the parent deletes it.
CVelourView::CVelourView(CVelourView* parent) : m_pParent(parent) {
    LiveViews().insert(this);
    if (parent)
        parent->AddChild(this);
}

CVelourView::~CVelourView() {
    // The base behaviour, whatever the subclass did with DeleteAllChild.
    while (!m_listChild.empty()) {
        CVelourView* child = m_listChild.front();
        // The child is taken out of the list before its delete. Its destructor still sees this
        // view as live, finds nothing to remove from the list, and its HandleChildDelete call
        // lands in this base version because this object is being destroyed.
        m_listChild.erase(m_listChild.begin());
        delete child;
    }
    m_pHoverChild = nullptr;
    // This branch is skipped when the parent was already destroyed, since a destroyed view has
    // left the live registry.
    if (m_pParent && IsLiveView(m_pParent)) {
        // A view deleted directly, not through its parent, must not stay in
        // the parent's list.
        auto& siblings = m_pParent->m_listChild;
        auto it = std::find(siblings.begin(), siblings.end(), this);
        if (it != siblings.end())
            siblings.erase(it);
        m_pParent->HandleChildDelete(this);
        NotifyOwnerOfDelete();
    }
    // The view leaves the registry last, after its children are gone.
    LiveViews().erase(this);
}

CVelourView* CVelourView::Create(CVelourView* parent) {
    return new CVelourView(parent);
}

// ---------------------------------------------------------------------------
// Identity and values

void CVelourView::HandleTimer(uint32_t) {}
std::wstring CVelourView::GetClassNameW() const { return L"CVelourView"; }
CVelourMsgMap* CVelourView::GetMessageMap() { return &messageMap; }

void CVelourView::SetId(int32_t id) { m_id = id; }
int32_t CVelourView::GetId() const { return m_id; }
void CVelourView::SetMode(int32_t mode) { m_mode = mode; }
int32_t CVelourView::GetMode() const { return m_mode; }

// Children with mode 0 are left alone; each other child is shown if its mode matches and hidden
// otherwise. Example: modes 1, 2 and 0 switched to 2 give Hidden, Normal and unchanged. Showing
// sets Normal, which also clears Disabled.
void CVelourView::SwitchChildMode(int32_t mode) {
    for (CVelourView* child : GetAllChild()) {
        if (child->GetMode() == 0)
            continue;
        child->SetState(child->GetMode() == mode ? ViewState::Normal : ViewState::Hidden);
    }
    RedrawView(TRUE);
}

// Returns the mode of the first moded child that is visible, ancestors included. It returns 0 when
// there is none, which is also the case whenever this view is hidden.
int32_t CVelourView::GetChildMode() {
    for (CVelourView* child : GetAllChild()) {
        if (child->GetMode() != 0 && child->IsVisible())
            return child->GetMode();
    }
    return 0;
}

void CVelourView::SetCursor(int32_t cursor) { m_cursor = cursor; }
int32_t CVelourView::GetCursor() const { return m_cursor; }
void CVelourView::SetText(const std::wstring& text) { m_text = text; }
std::wstring CVelourView::GetText() const { return m_text; }
void CVelourView::SetTips(const std::wstring& tips) { m_tips = tips; }
std::wstring CVelourView::GetTips() const { return m_tips; }
void CVelourView::SetVelourTips(const std::wstring& layout) { m_velourTips = layout; }
std::wstring CVelourView::GetVelourTips() const { return m_velourTips; }
void CVelourView::SetVelourTipsOffset(const CPoint& offset) { m_velourTipsOffset = offset; }
CPoint CVelourView::GetVelourTipsOffset() const { return m_velourTipsOffset; }
void CVelourView::SetMenu(const std::wstring& menu) { m_menu = menu; }
std::wstring CVelourView::GetMenu() const { return m_menu; }
void CVelourView::SetImage(const std::wstring& image) { m_image = image; }
std::wstring CVelourView::GetImage() const { return m_image; }
void CVelourView::SetColor(const std::wstring& color) { m_color = color; }
std::wstring CVelourView::GetColor() const { return m_color; }
void CVelourView::SetBkgImage(const std::wstring& image) { m_bkgImage = image; }
std::wstring CVelourView::GetBkgImage() const { return m_bkgImage; }
void CVelourView::SetBkgColor(const std::wstring& color) { m_bkgColor = color; }
std::wstring CVelourView::GetBkgColor() const { return m_bkgColor; }
void CVelourView::SetBorderColor(const std::wstring& color) { m_borderColor = color; }
std::wstring CVelourView::GetBorderColor() const { return m_borderColor; }
void CVelourView::SetMaxWidth(int32_t width) { m_maxWidth = width; }
int32_t CVelourView::GetMaxWidth() const { return m_maxWidth; }
void CVelourView::SetMinWidth(int32_t width) { m_minWidth = width; }
int32_t CVelourView::GetMinWidth() const { return m_minWidth; }
void CVelourView::SetMaxHeight(int32_t height) { m_maxHeight = height; }
int32_t CVelourView::GetMaxHeight() const { return m_maxHeight; }
void CVelourView::SetMinHeight(int32_t height) { m_minHeight = height; }
int32_t CVelourView::GetMinHeight() const { return m_minHeight; }
void CVelourView::SetLayoutWidth(int32_t width) { m_layoutWidth = width; }
int32_t CVelourView::GetLayoutWidth() const { return m_layoutWidth; }
void CVelourView::SetLayoutHeight(int32_t height) { m_layoutHeight = height; }
int32_t CVelourView::GetLayoutHeight() const { return m_layoutHeight; }
void CVelourView::SetLayoutMargin(LayoutMargin margin) { m_margin = margin; }
void CVelourView::SetHorizontalAlignment(HorizontalAlignment alignment) { m_horzAlignment = alignment; }
void CVelourView::SetVerticalAlignment(VerticalAlignment alignment) { m_vertAlignment = alignment; }

// Only one rule is kept per kind; setting the same kind again replaces its id and offset.
void CVelourView::SetRule(RelativeRuleType kind, int32_t id, int32_t offset) {
    m_layoutRelative[kind] = {id, offset};
}

// Returns the offset. A missing rule asserts and reads as 0.
int32_t CVelourView::GetParentRule(RelativeRuleType kind) const {
    auto it = m_layoutRelative.find(kind);
    VELOUR_ASSERT(it != m_layoutRelative.end());
    return it == m_layoutRelative.end() ? 0 : it->second.second;
}

void CVelourView::SetLayoutToLeftOf(int32_t id, int32_t offset) { SetRule(RelativeRuleType::ToLeftOf, id, offset); }
void CVelourView::SetLayoutToTopOf(int32_t id, int32_t offset) { SetRule(RelativeRuleType::ToTopOf, id, offset); }
void CVelourView::SetLayoutToRightOf(int32_t id, int32_t offset) { SetRule(RelativeRuleType::ToRightOf, id, offset); }
void CVelourView::SetLayoutToBottomOf(int32_t id, int32_t offset) {
    SetRule(RelativeRuleType::ToBottomOf, id, offset);
}
void CVelourView::SetLayoutAlignLeftOf(int32_t id, int32_t offset) {
    SetRule(RelativeRuleType::AlignLeftOf, id, offset);
}
void CVelourView::SetLayoutAlignTopOf(int32_t id, int32_t offset) { SetRule(RelativeRuleType::AlignTopOf, id, offset); }
void CVelourView::SetLayoutAlignRightOf(int32_t id, int32_t offset) {
    SetRule(RelativeRuleType::AlignRightOf, id, offset);
}
void CVelourView::SetLayoutAlignBottomOf(int32_t id, int32_t offset) {
    SetRule(RelativeRuleType::AlignBottomOf, id, offset);
}
// Parent rules are stored with id 0, which the relative layout requires of them.
void CVelourView::SetLayoutAlignParentLeft(int32_t offset) { SetRule(RelativeRuleType::AlignParentLeft, 0, offset); }
int32_t CVelourView::GetLayoutAlignParentLeft() const { return GetParentRule(RelativeRuleType::AlignParentLeft); }
void CVelourView::SetLayoutAlignParentTop(int32_t offset) { SetRule(RelativeRuleType::AlignParentTop, 0, offset); }
int32_t CVelourView::GetLayoutAlignParentTop() const { return GetParentRule(RelativeRuleType::AlignParentTop); }
void CVelourView::SetLayoutAlignParentRight(int32_t offset) {
    SetRule(RelativeRuleType::AlignParentRight, 0, offset);
}
int32_t CVelourView::GetLayoutAlignParentRight() const { return GetParentRule(RelativeRuleType::AlignParentRight); }
void CVelourView::SetLayoutAlignParentBottom(int32_t offset) {
    SetRule(RelativeRuleType::AlignParentBottom, 0, offset);
}
int32_t CVelourView::GetLayoutAlignParentBottom() const {
    return GetParentRule(RelativeRuleType::AlignParentBottom);
}
void CVelourView::SetLayoutAlignParentHorizontalCenter(int32_t offset) {
    SetRule(RelativeRuleType::AlignParentHorizontalCenter, 0, offset);
}
void CVelourView::SetLayoutAlignParentVerticalCenter(int32_t offset) {
    SetRule(RelativeRuleType::AlignParentVerticalCenter, 0, offset);
}
LayoutMargin CVelourView::GetLayoutMargin() const { return m_margin; }
HorizontalAlignment CVelourView::GetHorizontalAlignment() const { return m_horzAlignment; }
VerticalAlignment CVelourView::GetVerticalAlignment() const { return m_vertAlignment; }
LayoutRelative CVelourView::GetLayoutRelative() const { return m_layoutRelative; }

void CVelourView::SetRect(const CRect& rect) { m_rect = rect; }
CRect CVelourView::GetRect() const { return m_rect; }
// The base client area is the whole rect. The relative layout places children within whatever this
// returns.
CRect CVelourView::GetClientRect() const { return GetRect(); }

// Only the layout's children are built here; the attributes on the layout's root are not applied.
void CVelourView::SetLayout(const std::wstring& layout) {
    CBuildHelper::BuildView(layout, this);
    HandleBuildFinish();
}

void CVelourView::SetState(ViewState state) {
    // Setting the current state does nothing. Only changes into or out of Hidden notify, so Normal
    // to Disabled does not.
    if (state == m_state)
        return;
    const ViewState old = m_state;
    m_state = state;
    if (old == ViewState::Hidden || state == ViewState::Hidden)
        HandleVisibleStateChange();
}

ViewState CVelourView::GetState() const { return m_state; }

void CVelourView::SetParent(CVelourView* parent) { m_pParent = parent; }
CVelourView* CVelourView::GetParent() const { return m_pParent; }

void CVelourView::SetChildText(int32_t id, const std::wstring& text) {
    if (CVelourView* child = GetChildById(id))
        child->SetText(text);
}

void CVelourView::SetChildImage(int32_t id, const std::wstring& image) {
    if (CVelourView* child = GetChildById(id))
        child->SetImage(image);
}

void CVelourView::SetChildColor(int32_t id, const std::wstring& color) {
    if (CVelourView* child = GetChildById(id))
        child->SetColor(color);
}

// Only text views have a font; any other child is left alone.
void CVelourView::SetChildFontColor(int32_t id, const std::wstring& color) {
    if (auto* text = dynamic_cast<CVelourTextView*>(GetChildById(id)))
        text->SetFontColor(color);
}

void CVelourView::SetChildFontStyle(int32_t id, const std::wstring& style) {
    if (auto* text = dynamic_cast<CVelourTextView*>(GetChildById(id)))
        text->SetFontStyle(style);
}

void CVelourView::SetRedrawOwner(BOOL redraw) { m_redrawOwner = redraw; }
BOOL CVelourView::IsRedrawOwner() const { return m_redrawOwner; }
void CVelourView::SetRedrawParent(BOOL redraw) { m_redrawParent = redraw; }
BOOL CVelourView::IsRedrawParent() const { return m_redrawParent; }
void CVelourView::SetRedrawAllChild(BOOL redraw) { m_redrawAllChild = redraw; }
BOOL CVelourView::IsRedrawAllChild() const { return m_redrawAllChild; }
void CVelourView::SetAllowLButtonDownCheckListItem(BOOL allow) { m_allowLButtonDownCheckListItem = allow; }
BOOL CVelourView::IsAllowLButtonDownCheckListItem() const { return m_allowLButtonDownCheckListItem; }
void CVelourView::SetAllowGetChild(BOOL allow) { m_allowGetChild = allow; }
BOOL CVelourView::IsAllowGetChild() const { return m_allowGetChild; }

// Replaces the whole set; duplicate formats collapse into one.
void CVelourView::SetDrag(const std::vector<UINT>& formats) {
    m_setDragFormat = std::set<UINT>(formats.begin(), formats.end());
}

BOOL CVelourView::IsDrag(UINT format) const { return m_setDragFormat.count(format) ? TRUE : FALSE; }
void CVelourView::SetAllowDrag(BOOL allow) { m_allowDrag = allow; }
BOOL CVelourView::IsAllowDrag() const { return m_allowDrag; }
void CVelourView::SetMenuPopup(BOOL popup) { m_menuPopup = popup; }
BOOL CVelourView::IsMenuPopup() const { return m_menuPopup; }

void CVelourView::SetVisible(BOOL visible) {
    // A Disabled view counts as shown, so SetVisible(TRUE) leaves it Disabled. Hiding drops
    // Disabled, so showing it later gives Normal. The parent redraws only when the state changed.
    if (visible && m_state == ViewState::Hidden)
        SetState(ViewState::Normal);
    else if (!visible && m_state != ViewState::Hidden)
        SetState(ViewState::Hidden);
    else
        return;
    if (m_pParent)
        m_pParent->RedrawView(TRUE);
}

BOOL CVelourView::IsVisible() const {
    // A view is hidden if it or any ancestor is hidden.
    if (m_state == ViewState::Hidden)
        return FALSE;
    return m_pParent ? m_pParent->IsVisible() : TRUE;
}

void CVelourView::SetEnable(BOOL enable) {
    // A hidden view ignores enable changes. Unlike SetVisible, this redraws the view itself, not
    // its parent.
    if (m_state == ViewState::Hidden)
        return;
    if (enable && m_state == ViewState::Disabled)
        SetState(ViewState::Normal);
    else if (!enable && m_state != ViewState::Disabled)
        SetState(ViewState::Disabled);
    else
        return;
    RedrawView(TRUE);
}

BOOL CVelourView::IsEnable() const {
    // A view is disabled if it or any ancestor is disabled; a hidden view still counts as enabled
    // here.
    if (m_state == ViewState::Disabled)
        return FALSE;
    return m_pParent ? m_pParent->IsEnable() : TRUE;
}

ScrollInfo CVelourView::GetScrollInfo(BOOL) const { return ScrollInfo(); }

// Looks only at this view's own state, not at its ancestors'.
BOOL CVelourView::IsHandleMouseMove() const {
    return (m_state == ViewState::Hidden || m_state == ViewState::Disabled) ? FALSE : TRUE;
}

BOOL CVelourView::IsHandleMouseWheel() const { return FALSE; }
BOOL CVelourView::IsHandleTabKeyDown() const { return FALSE; }
BOOL CVelourView::IsHandleUpdateUI() const { return FALSE; }
BOOL CVelourView::IsEditListView() const { return FALSE; }
BOOL CVelourView::IsEditView() const { return FALSE; }
BOOL CVelourView::IsCefView() const { return FALSE; }
BOOL CVelourView::IsFloatView() const { return FALSE; }
BOOL CVelourView::IsDragIng() const { return m_dragIng; }

// Both walk up to the first ancestor that overrides them, such as a float layout's cache DC. A
// root without an override gives null.
HDC CVelourView::GetBkgDC() { return m_pParent ? m_pParent->GetBkgDC() : nullptr; }
HDC CVelourView::GetMemDC() { return m_pParent ? m_pParent->GetMemDC() : nullptr; }

// ---------------------------------------------------------------------------
// Tree

void CVelourView::AddChild(CVelourView* view) {
    // Appends without checking for duplicates; a null view is ignored.
    if (view)
        m_listChild.push_back(view);
}

// Unlinks without deleting, so the caller owns the view afterwards. A view that is not a direct
// child is left where it is.
void CVelourView::RemoveChild(CVelourView* view) {
    auto it = std::find(m_listChild.begin(), m_listChild.end(), view);
    if (it == m_listChild.end())
        return;
    if (m_pHoverChild == view)
        m_pHoverChild = nullptr;
    m_listChild.erase(it);
}

// The view is deleted even if it was not a direct child. Its destructor then unlinks it from its
// own parent.
void CVelourView::DeleteChild(CVelourView* view) {
    if (!view)
        return;
    RemoveChild(view);
    delete view;
}

void CVelourView::DeleteAllChild() {
    // Each child is unlinked before its delete, so its destructor does not find itself still in
    // the list.
    while (!m_listChild.empty()) {
        CVelourView* child = m_listChild.front();
        m_listChild.erase(m_listChild.begin());
        delete child;
    }
    m_pHoverChild = nullptr;
}

// Searches every level below this view, depth first.
BOOL CVelourView::IsChild(CVelourView* view) const {
    for (CVelourView* child : m_listChild) {
        if (child == view || child->IsChild(view))
            return TRUE;
    }
    return FALSE;
}

// Counts only children whose own state is not Hidden. Example: with A hidden and then B and C, C
// is at index 1 and A gives -1.
int32_t CVelourView::GetChildIndex(CVelourView* view) {
    if (!view)
        return -1;
    int32_t index = 0;
    for (CVelourView* child : m_listChild) {
        if (child->GetState() == ViewState::Hidden)
            continue;
        if (child == view)
            return index;
        ++index;
    }
    return -1;
}

CVelourView* CVelourView::GetFloatParent() {
    if (IsFloatView())
        return this;
    return m_pParent ? m_pParent->GetFloatParent() : nullptr;
}

// The inverse of GetChildIndex: hidden children are skipped, and a negative or too large index
// gives null.
CVelourView* CVelourView::GetChildByIndex(int32_t index) {
    if (index < 0)
        return nullptr;
    for (CVelourView* child : m_listChild) {
        if (child->GetState() == ViewState::Hidden)
            continue;
        if (index-- == 0)
            return child;
    }
    return nullptr;
}

// Checks all direct children before any grandchild, then searches each child's subtree in list
// order. Ids of 0 or below never match.
CVelourView* CVelourView::GetChildById(int32_t id) {
    if (id <= 0)
        return nullptr;
    ViewList& children = GetAllChild();
    for (CVelourView* child : children) {
        if (child->GetId() == id)
            return child;
    }
    for (CVelourView* child : children) {
        if (CVelourView* found = child->GetChildById(id))
            return found;
    }
    return nullptr;
}

// In the base class both return the whole list, hidden children included.
CVelourView::ViewList& CVelourView::GetAllChild() { return m_listChild; }
CVelourView::ViewList& CVelourView::GetVisibleChild() { return m_listChild; }

// Forwards to every child, visible or not.
void CVelourView::HandleVisibleStateChange() {
    for (CVelourView* child : GetAllChild())
        child->HandleVisibleStateChange();
}

void CVelourView::HandleChildDelete(CVelourView* view) {
    if (m_pHoverChild == view)
        m_pHoverChild = nullptr;
}

// ---------------------------------------------------------------------------
// Attributes

void CVelourView::InitAttribute(const CXMLNode& node) {
    std::wstring value;
    // Each has() call overwrites value, so value holds the attribute found last.
    auto has = [&](const wchar_t* name) { return node.GetAttribute(name, value) != FALSE; };

    if (has(L"Id"))
        SetId(CStringHelper::StringToLong(value));
    if (has(L"Text"))
        SetText(ResolveString(value));
    if (has(L"Tips"))
        SetTips(ResolveString(value));
    if (has(L"VelourTips"))
        SetVelourTips(ResolveString(value));
    if (has(L"VelourTipsOffset"))
        SetVelourTipsOffset(CStringHelper::StringToPoint(value));
    // Visible and Enable both set the state, and Enable is read second. Visible false with Enable
    // true ends Normal, and Enable false ends Disabled.
    if (has(L"Visible"))
        SetState(CStringHelper::StringToBool(value) ? ViewState::Normal : ViewState::Hidden);
    if (has(L"Enable"))
        SetState(CStringHelper::StringToBool(value) ? ViewState::Normal : ViewState::Disabled);
    // Only a true value acts; false does not clear focus.
    if (has(L"Focused") && CStringHelper::StringToBool(value))
        SetFocus(TRUE);
    if (has(L"BkgImage"))
        SetBkgImage(value);
    if (has(L"BkgColor"))
        SetBkgColor(value);
    if (has(L"Image"))
        SetImage(value);
    if (has(L"Color"))
        SetColor(value);
    if (has(L"Border"))
        SetBorderColor(value);
    if (has(L"Menu"))
        SetMenu(value);
    if (has(L"RedrawOwner"))
        SetRedrawOwner(CStringHelper::StringToBool(value));
    if (has(L"RedrawParent"))
        SetRedrawParent(CStringHelper::StringToBool(value));
    if (has(L"RedrawAllChild"))
        SetRedrawAllChild(CStringHelper::StringToBool(value));
    if (has(L"LayoutWidth"))
        SetLayoutWidth(CStringHelper::StringToLayoutWidthHeight(value));
    if (has(L"LayoutHeight"))
        SetLayoutHeight(CStringHelper::StringToLayoutWidthHeight(value));
    if (has(L"MaxWidth"))
        SetMaxWidth(CStringHelper::StringToLong(value));
    if (has(L"MinWidth"))
        SetMinWidth(CStringHelper::StringToLong(value));
    if (has(L"MaxHeight"))
        SetMaxHeight(CStringHelper::StringToLong(value));
    if (has(L"MinHeight"))
        SetMinHeight(CStringHelper::StringToLong(value));
    if (has(L"Cursor"))
        SetCursor(CStringHelper::StringToLong(value));
    if (has(L"Mode"))
        SetMode(CStringHelper::StringToLong(value));
    if (has(L"Drag"))
        SetDrag(CStringHelper::StringToDrag(value));
    if (has(L"AllowDrag"))
        SetAllowDrag(CStringHelper::StringToBool(value));
    // Children of the named layout are built here, before the attributes that follow, so the Child
    // attributes below can reach them. The element's own child elements are built only after
    // InitAttribute returns.
    if (has(L"Layout"))
        CBuildHelper::BuildView(value, this);
    if (has(L"Margin"))
        SetLayoutMargin(CStringHelper::StringToLayoutMargin(value));
    if (has(L"HorzAlignment"))
        SetHorizontalAlignment(CStringHelper::StringToHorizontalAlignment(value));
    if (has(L"VertAlignment"))
        SetVerticalAlignment(CStringHelper::StringToVerticalAlignment(value));

    using Setter = void (CVelourView::*)(int32_t, int32_t);
    static const std::pair<const wchar_t*, Setter> kSiblingRules[] = {
        {L"ToLeftOf", &CVelourView::SetLayoutToLeftOf},
        {L"ToTopOf", &CVelourView::SetLayoutToTopOf},
        {L"ToRightOf", &CVelourView::SetLayoutToRightOf},
        {L"ToBottomOf", &CVelourView::SetLayoutToBottomOf},
        {L"AlignLeftOf", &CVelourView::SetLayoutAlignLeftOf},
        {L"AlignTopOf", &CVelourView::SetLayoutAlignTopOf},
        {L"AlignRightOf", &CVelourView::SetLayoutAlignRightOf},
        {L"AlignBottomOf", &CVelourView::SetLayoutAlignBottomOf},
    };
    for (const auto& [name, setter] : kSiblingRules) {
        if (has(name)) {
            // The value holds the sibling id and then the offset.
            const auto pair = CStringHelper::StringToLongPair(value);
            (this->*setter)(pair.first, pair.second);
        }
    }
    using ParentSetter = void (CVelourView::*)(int32_t);
    static const std::pair<const wchar_t*, ParentSetter> kParentRules[] = {
        {L"AlignParentLeft", &CVelourView::SetLayoutAlignParentLeft},
        {L"AlignParentTop", &CVelourView::SetLayoutAlignParentTop},
        {L"AlignParentRight", &CVelourView::SetLayoutAlignParentRight},
        {L"AlignParentBottom", &CVelourView::SetLayoutAlignParentBottom},
        {L"AlignParentHorizontalCenter", &CVelourView::SetLayoutAlignParentHorizontalCenter},
        {L"AlignParentVerticalCenter", &CVelourView::SetLayoutAlignParentVerticalCenter},
    };
    for (const auto& [name, setter] : kParentRules) {
        // The value is the offset alone.
        if (has(name))
            (this->*setter)(CStringHelper::StringToLong(value));
    }
    if (has(L"AllowLButtonDownCheckListItem"))
        SetAllowLButtonDownCheckListItem(CStringHelper::StringToBool(value));
    if (has(L"AllowGetChild"))
        SetAllowGetChild(CStringHelper::StringToBool(value));

    // Child attributes, in the order of their names: the number after the
    // word names the child 100000 + n.
    using ChildSetter = void (CVelourView::*)(int32_t, const std::wstring&);
    static const std::pair<std::wstring, ChildSetter> kChildWords[] = {
        {L"ChildText", &CVelourView::SetChildText},
        {L"ChildImage", &CVelourView::SetChildImage},
        {L"ChildColor", &CVelourView::SetChildColor},
        {L"ChildFontColor", &CVelourView::SetChildFontColor},
        {L"ChildFontStyle", &CVelourView::SetChildFontStyle},
    };
    // A copy: a setter may not change the element, but the loop must not
    // depend on that.
    const CXMLNode::AttributeMap attributes = node.GetAttributes();
    for (const auto& [name, text] : attributes) {
        for (const auto& [word, setter] : kChildWords) {
            // The suffix is taken from the word's length onward, so a name is expected to begin
            // with the word. Example: ChildText3 gives suffix 3.
            if (name.find(word) == std::wstring::npos)
                continue;
            const std::wstring suffix = name.substr(word.size());
            // Summed in 64 bits before the cast back to 32, so ChildText3 names child base + 3.
            // ChildText values resolve through GetString; the other words pass the value as
            // written.
            const int32_t id = static_cast<int32_t>(
                static_cast<int64_t>(CStringHelper::StringToLong(suffix)) + VELOUR_CHILD_ID_BASE);
            (this->*setter)(id, setter == &CVelourView::SetChildText ? ResolveString(text) : text);
        }
    }
}

// ---------------------------------------------------------------------------
// User attributes and the redraw lock

void CVelourView::SetAttribute(const std::wstring& name, const std::wstring& value) { m_mapAttribute[name] = value; }

// A missing name gives an empty string.
std::wstring CVelourView::GetAttribute(const std::wstring& name) const {
    auto it = m_mapAttribute.find(name);
    return it == m_mapAttribute.end() ? std::wstring() : it->second;
}

// Stored as text in the same map, so GetAttribute sees it too.
void CVelourView::SetLongAttribute(const std::wstring& name, int32_t value) {
    SetAttribute(name, CStringHelper::IntToString(value));
}

int32_t CVelourView::GetLongAttribute(const std::wstring& name) const {
    return CStringHelper::StringToLong(GetAttribute(name));
}

// A separate integer slot, unrelated to the named attributes.
void CVelourView::SetAttribute(intptr_t value) { m_userValue = value; }
intptr_t CVelourView::GetAttribute() const { return m_userValue; }

// Locked if this view or any ancestor holds a lock.
BOOL CVelourView::IsLockRedraw() const {
    if (m_lockRedraw > 0)
        return TRUE;
    return m_pParent ? m_pParent->IsLockRedraw() : FALSE;
}

// A counter, not a flag: lock, lock, unlock leaves 1, which is still locked. Each lock needs its
// own unlock.
void CVelourView::LockRedraw(BOOL lock) { m_lockRedraw += lock ? 1 : -1; }

CVelourExtensionMsgMap* CVelourView::GetExtensionMessageMap() { return nullptr; }

// ---------------------------------------------------------------------------
// Live views

bool CVelourView::IsLiveView(const void* p) {
    // Checks the address only; null is never live.
    return p && LiveViews().count(p) != 0;
}

// Returns null for any value that is not the address of a live view.
CVelourView* CVelourView::FromParam(LPARAM p) {
    const void* address = reinterpret_cast<const void*>(p);
    return IsLiveView(address) ? static_cast<CVelourView*>(const_cast<void*>(address)) : nullptr;
}

}  // namespace UI
