/*
 * Shows popup menus described by XML, with nested submenus. Each open menu is a CVelourMenu
 * window, and s_setMenuWnd lists them oldest first. The first menu takes the mouse capture and
 * disables its owner, then routes every press and move to whichever menu lies under the pointer.
 * Rows live in a CVelourMenuList that stacks them vertically and handles the arrow keys. A row
 * opens a submenu on hover and calls SelectItem on click, which records the command id and closes
 * every menu. OnNcDestroy posts that id to the owner. s_bEndDialog decides whether a closing menu
 * leaves through EndDialog or simply destroys its window.
 */
#include "velourui/VelourMenu.h"

#include <algorithm>

#include "plat/debug.h"
#include "plat/user.h"
#include "velourui/AutoRun.h"
#include "velourui/BuildHelper.h"
#include "velourui/PaintHelper.h"
#include "velourui/ResourceManager.h"
#include "velourui/StringHelper.h"
#include "velourui/VelourFactory.h"
#include "velourui/VelourUI.h"
#include "velourui/VelourUIHelper.h"
#include "velourui/XMLHelper.h"

namespace UI {

namespace {

void Register() {
    CVelourFactory* factory = CVelourFactory::GetInstance();
    factory->Register("CVelourMenuList", &CVelourMenuList::Create);
    factory->Register("CVelourMenuItem", &CVelourMenuItem::Create);
    factory->Register("CVelourMenuTextView", &CVelourMenuTextView::Create);
    factory->Register("CVelourMenuImageView", &CVelourMenuImageView::Create);
    factory->Register("CVelourMenuStateView", &CVelourMenuStateView::Create);
}
const CAutoRun s_register(&Register);

// Hover delay in milliseconds passed to TrackMouseEvent before a row opens its submenu.
constexpr DWORD kHoverTime = 50;

// The row that a part view belongs to: its parent or its grandparent.
CVelourMenuItem* RowAbove(CVelourView* view, int levels) {
    // Text views are called with one level, image and state views with two, matching how deep each
    // sits inside a row's layout.
    for (int i = 0; i < levels && view != nullptr; ++i) view = view->GetParent();
    return dynamic_cast<CVelourMenuItem*>(view);
}

bool IsOpen(const CVelourMenu* menu) {
    const auto& open = CVelourMenu::s_setMenuWnd;
    return std::find(open.begin(), open.end(), menu) != open.end();
}

}  // namespace

// Open menus in opening order, so back() is the innermost submenu and front() the menu holding the
// capture.
std::vector<CVelourMenu*> CVelourMenu::s_setMenuWnd;
// CloseAll sets this to TRUE only when exactly one menu is open, and OnIdle sets it to FALSE.
BOOL CVelourMenu::s_bEndDialog = TRUE;

VELOUR_BEGIN_MESSAGE_MAP(CVelourMenu, CVelourDialog)
    messageMap.AddHandle(WM_LBUTTONDOWN, &CVelourMenu::OnLButtonDown);
    messageMap.AddHandle(WM_RBUTTONDOWN, &CVelourMenu::OnRButtonDown);
    messageMap.AddHandle(WM_MOUSEMOVE, &CVelourMenu::OnMouseMove);
    messageMap.AddHandle(WM_MOUSELEAVE, &CVelourMenu::OnMouseLeave);
    messageMap.AddHandle(WM_VELOUR_INIT_DIALOG_FINISH, &CVelourMenu::OnInitDialogFinish);
    messageMap.AddHandle(WM_NCDESTROY, &CVelourMenu::OnNcDestroy);
VELOUR_END_MESSAGE_MAP()

// ---------------------------------------------------------------------------
// Opening

CVelourMenu::CVelourMenu(CVelourDialog* owner, CVelourView* popupView, const CXMLNode& node)
    : CVelourDialog(L"Menu.xml"),
      m_menuNode(node),
      m_pPopupView(popupView),
      m_pOwnerDialog(owner),
      m_hOwnerWnd(owner != nullptr ? owner->GetHWND() : HWND()) {
    SetAllowMove(FALSE);
}

CVelourMenu::~CVelourMenu() {
    // Removes the menu again in case the window was never registered or OnNcDestroy did not run.
    auto it = std::find(s_setMenuWnd.begin(), s_setMenuWnd.end(), this);
    if (it != s_setMenuWnd.end()) s_setMenuWnd.erase(it);
}

HWND CVelourMenu::PopupMenuByName(CVelourDialog* owner, const std::wstring& name, const CPoint& point,
                                  const CSize& size, PopupDirection direction, CVelourView* popupView) {
    const std::wstring id = L"menu\\" + name;
    CResourceManager* resources = CResourceManager::GetInstance();
    // The text is looked up under "menu\" plus the name, first with the FALSE flag and then with
    // TRUE. If both are empty, no menu is created and a null handle is returned.
    std::wstring text = resources->GetText(id, FALSE);
    if (text.empty()) text = resources->GetText(id, TRUE);
    if (text.empty()) return HWND();
    CXMLNode root;
    CXMLHelper::StringToNode(root, text);
    return PopupMenuFromNode(owner, root, point, size, direction, popupView);
}

HWND CVelourMenu::PopupMenuFromNode(CVelourDialog* owner, const CXMLNode& node, const CPoint& point,
                                    const CSize& size, PopupDirection direction, CVelourView* popupView) {
    // The popup view is recorded on the owner and flagged before the window exists; EndDialog
    // clears the flag again.
    if (owner != nullptr) owner->SetMenuPopupView(popupView);
    if (popupView != nullptr) popupView->SetMenuPopup(TRUE);
    auto* menu = new CVelourMenu(owner, popupView, node);
    const HWND parent = owner != nullptr ? owner->GetHWND() : HWND();
    if (!menu->Create(parent, WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) {
        delete menu;
        return HWND();
    }
    // PlaceMenu shows the window as well as sizing it, through SWP_SHOWWINDOW.
    menu->PlaceMenu(point, size, direction);
    return menu->GetHWND();
}

void CVelourMenu::OnInitDialog() {
    // The tool-window style keeps the popup off the taskbar, and it is made topmost without taking
    // activation.
    ModifyStyleEx(WS_EX_APPWINDOW, WS_EX_TOOLWINDOW);
    plat::SetWindowKind(m_hWnd, plat::WindowKind::PopupMenu);
    SetWindowPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOREDRAW | SWP_NOACTIVATE);
    CBuildHelper::BuildDialog(m_strLayout, this);

    if (CVelourMenuList* list = GetMenuList()) {
        // Each child node of the menu XML becomes one row; submenu rows keep their node for later.
        for (const CXMLNode& child : m_menuNode.GetChildren()) {
            auto* row = new CVelourMenuItem(list);
            row->InitAttribute(child);
        }
        // Keys reach the rows through the list.
        SetFocusView(list);
    }
    // Sent rather than posted, so the owner updates the rows' enabled and checked state before the
    // menu is shown.
    if (LiveOwner() != nullptr && !m_listUpdateUI.empty()) {
        ::SendMessage(m_hOwnerWnd, WM_COMMAND, ID_UPDATE_COMMAND_UI, reinterpret_cast<LPARAM>(&m_listUpdateUI));
    }
    // Without an opening animation nothing else would finish the opening.
    if (m_pDialogAnimation == nullptr) PostMessageW(WM_VELOUR_INIT_DIALOG_FINISH, 0, 0);
}

LRESULT CVelourMenu::OnInitDialogFinish(WPARAM wParam, LPARAM lParam) {
    CVelourDialog::OnInitDialogFinish(wParam, lParam);
    CVelourDialog* owner = LiveOwner();
    if (owner != nullptr) owner->SetMenuHWND(m_hWnd);
    if (!IsOpen(this)) s_setMenuWnd.push_back(this);
    // Only the first menu registered takes the capture and disables the owner; submenus rely on
    // the first menu routing input to them.
    if (s_setMenuWnd.size() == 1) {
        SetCapture(nullptr);
        if (owner != nullptr) ::EnableWindow(m_hOwnerWnd, FALSE);
    }
    VelourUI::SetForegroundWindow(this);
    return 1;
}

CVelourMenuList* CVelourMenu::GetMenuList() { return dynamic_cast<CVelourMenuList*>(GetChildById(ID_LIST)); }

CVelourDialog* CVelourMenu::LiveOwner() const {
    if (m_pOwnerDialog == nullptr || !::IsWindow(m_hOwnerWnd)) return nullptr;
    // The owner counts as alive only while its handle is a window that still maps back to the same
    // object, so a destroyed owner is never called.
    return CVelourWindow::FromHandle(m_hOwnerWnd) == m_pOwnerDialog ? m_pOwnerDialog : nullptr;
}

CVelourView* CVelourMenu::LivePopupView() const {
    return m_pPopupView != nullptr && CVelourView::IsLiveView(m_pPopupView) ? m_pPopupView : nullptr;
}

// ---------------------------------------------------------------------------
// Placement

void CVelourMenu::PlaceMenu(const CPoint& point, const CSize& size, PopupDirection direction) {
    // The window size is the list content plus the shadow on every side, plus the list's margins
    // from its parent-edge rules. For example, content of 120x60, a shadow of 5 on each side and
    // AlignParentTop 4 give a window of 130x74 and a topOffset of 4.
    CVelourMenuList* list = GetMenuList();
    if (list == nullptr) return;
    const CPatch shadow = VelourUI::GetDialogShadowPatch();
    CSize content;
    list->GetLayoutSize(content);
    int64_t width = int64_t{content.cx} + shadow.left + shadow.right;
    int64_t height = int64_t{content.cy} + shadow.top + shadow.bottom;
    int32_t topOffset = 0;
    for (const auto& [kind, rule] : list->GetLayoutRelative()) {
        switch (kind) {
        case RelativeRuleType::AlignParentLeft:
        case RelativeRuleType::AlignParentRight: width += rule.second; break;
        case RelativeRuleType::AlignParentTop:
            height += rule.second;
            topOffset = rule.second;
            break;
        case RelativeRuleType::AlignParentBottom: height += rule.second; break;
        default: VELOUR_ASSERT(!"the menu list is placed by parent edges only"); break;
        }
    }
    // The sums are kept in 64 bits and clamped into the int range before being used as a window
    // size.
    const int32_t w = static_cast<int32_t>(std::clamp<int64_t>(width, 0, INT32_MAX));
    const int32_t h = static_cast<int32_t>(std::clamp<int64_t>(height, 0, INT32_MAX));
    const CRect work = VelourUI::MonitorFromPoint(point).rcWork;
    // Another menu open already: this one is a submenu.
    const bool sub = std::any_of(s_setMenuWnd.begin(), s_setMenuWnd.end(), [this](CVelourMenu* m) { return m != this; });

    // A submenu is shifted right by the row width size.cx, so that width counts when testing the
    // right edge of the work area.
    bool flipX = sub ? int64_t{point.x} + w + size.cx > work.right : int64_t{point.x} + w > work.right;
    bool flipY = int64_t{point.y} + h > work.bottom;
    // An explicit direction overrides the edge detection above; rows pass RightBottom when opening
    // submenus.
    switch (direction) {
    case PopupDirection::LeftTop: flipX = flipY = true; break;
    case PopupDirection::RightTop: flipX = false; flipY = true; break;
    case PopupDirection::LeftBottom: flipX = true; flipY = false; break;
    case PopupDirection::RightBottom: flipX = flipY = false; break;
    default: break;
    }
    int64_t x;
    // Without a flip, the visible left edge sits at point.x for a top-level menu, or at the row's
    // right edge for a submenu. With a flip, the window's visible right edge lands at point.x +
    // size.cx.
    if (flipX)
        x = int64_t{point.x} - w + size.cx + shadow.right;
    else if (sub)
        x = int64_t{point.x} + size.cx - shadow.left;
    else
        x = int64_t{point.x} - shadow.left;
    int64_t y;
    // For a submenu, point is the row's bottom-left corner, so point.y - size.cy is the row's top.
    // Subtracting the shadow and topOffset lines the first submenu row up with the parent row.
    if (flipY)
        y = int64_t{point.y} - h - size.cy;
    else if (sub)
        y = int64_t{point.y} - size.cy - shadow.top - topOffset;
    else
        y = point.y;

    // The animation grows from the corner nearest the anchor point. For example, flipping both
    // ways gives (w, h), so the menu unfolds up and to the left from the bottom-right corner.
    m_ptAnchor = CPoint(flipX ? w : 0, flipY ? h : 0);
    if (m_pDialogAnimation != nullptr) {
        CXMLNode anchor;
        anchor.SetAttribute(L"FixedPoint", CStringHelper::PointToString(m_ptAnchor));
        InitAnimationAttribute(anchor);
    }
    SetWindowPos(HWND_TOPMOST, static_cast<int32_t>(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX)),
                 static_cast<int32_t>(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX)), w, h, SWP_SHOWWINDOW);
}

// ---------------------------------------------------------------------------
// Choosing and closing

void CVelourMenu::SelectItem(CVelourMenuItem* item) {
    // An id of 0 means nothing was chosen, and OnNcDestroy then posts no command. A null item
    // therefore just closes all menus.
    if (m_pOwnerDialog != nullptr && item != nullptr) m_nChosenId = static_cast<UINT>(item->GetId());
    CloseAll();
}

void CVelourMenu::CloseAll() {
    s_bEndDialog = s_setMenuWnd.size() == 1 ? TRUE : FALSE;
    // The loop works on a copy, so the set can change while the close messages go out.
    for (CVelourMenu* menu : std::vector<CVelourMenu*>(s_setMenuWnd)) ::PostMessage(menu->GetHWND(), WM_CLOSE, 0, 0);
}

CVelourMenu* CVelourMenu::FindMenuAtPoint(const CPoint& point) {
    const CPatch shadow = VelourUI::GetDialogShadowPatch();
    // The latest opened lies on top.
    for (auto it = s_setMenuWnd.rbegin(); it != s_setMenuWnd.rend(); ++it) {
        CRect rect;
        if (!(*it)->GetWindowRect(rect)) continue;
        // The shadow plus one more pixel on each side is excluded, so a point over the shadow does
        // not count as inside the menu.
        rect.InflateRect(-(shadow.left + 1), -(shadow.top + 1), -(shadow.right + 1), -(shadow.bottom + 1));
        if (rect.PtInRect(point)) return *it;
    }
    return nullptr;
}

void CVelourMenu::HandleEscKeyDown(BOOL& handled) {
    // The innermost open menu closes first.
    if (!s_setMenuWnd.empty()) {
        ::PostMessage(s_setMenuWnd.back()->GetHWND(), WM_CLOSE, 0, 0);
        handled = TRUE;
    }
}

void CVelourMenu::OnIdle() {
    // Every open menu runs this check, but it only matters that some menu notices the lost
    // capture.
    if (!IsOpen(this)) return;
    const HWND capture = ::GetCapture();
    const bool held = std::any_of(s_setMenuWnd.begin(), s_setMenuWnd.end(),
                                  [capture](CVelourMenu* m) { return capture && m->GetHWND() == capture; });
    if (held) return;
    // The capture went to another window or program.
    s_bEndDialog = FALSE;
    for (CVelourMenu* menu : std::vector<CVelourMenu*>(s_setMenuWnd)) ::PostMessage(menu->GetHWND(), WM_CLOSE, 0, 0);
}

void CVelourMenu::EndDialog(int code) {
    // Only the last open menu gives the owner back its input and clears the owner's menu handle.
    if (s_setMenuWnd.size() <= 1) {
        if (CVelourDialog* owner = LiveOwner()) {
            owner->SetMenuHWND(HWND());
            ::EnableWindow(m_hOwnerWnd, TRUE);
        }
    }
    // The popup view's flag goes with the last menu opened for it: a menu
    // opened for another view while this one closes does not keep it set.
    CVelourView* view = LivePopupView();
    // Another open menu for the same view keeps the view flagged; for example, a submenu still
    // open while its parent closes.
    const bool shared = std::any_of(s_setMenuWnd.begin(), s_setMenuWnd.end(), [this](CVelourMenu* m) {
        return m != this && m->m_pPopupView == m_pPopupView;
    });
    if (view != nullptr && !shared) view->SetMenuPopup(FALSE);
    if (s_bEndDialog)
        CVelourDialog::EndDialog(code);
    else
        ::DestroyWindow(m_hWnd);
}

void CVelourMenu::OnNcDestroy(BOOL& handled) {
    if (CVelourDialog* owner = LiveOwner()) {
        // Focus returns to the owner only when this is the last menu, so closing one submenu does
        // not pull focus away from its parent.
        if (s_setMenuWnd.size() <= 1) {
            ::SetForegroundWindow(m_hOwnerWnd);
            ::SetActiveWindow(m_hOwnerWnd);
            ::SetFocus(m_hOwnerWnd);
        }
        if (m_nChosenId != 0) {
            // The command is looked up from the popup view; a view that went
            // meanwhile is not named.
            ::PostMessage(m_hOwnerWnd, WM_COMMAND, static_cast<WPARAM>(m_nChosenId),
                          reinterpret_cast<LPARAM>(LivePopupView()));
        }
        (void)owner;
    }
    // Leaves the set before anything else can look at it.
    auto it = std::find(s_setMenuWnd.begin(), s_setMenuWnd.end(), this);
    // The menu leaves the set before the capture hand-over below looks at front().
    if (it != s_setMenuWnd.end()) s_setMenuWnd.erase(it);
    // A menu opened while this one was closing found the capture taken and
    // did not take it: the first menu left takes it over, or the next idle
    // pass would close it.
    const HWND capture = ::GetCapture();
    if (!s_setMenuWnd.empty() && (!capture || capture == m_hWnd)) s_setMenuWnd.front()->SetCapture(nullptr);
    // The dialog's handling deletes this object.
    handled = FALSE;
}

// ---------------------------------------------------------------------------
// Mouse routing: the first menu holds the capture and hands presses and
// moves to the menu under the point.

void CVelourMenu::RoutePress(UINT message, WPARAM flags, CPoint point) {
    // The capture holder receives coordinates relative to itself, so the point is mapped through
    // screen space into the target menu. A press outside every menu closes them all.
    CPoint screen = point;
    ClientToScreen(screen);
    CVelourMenu* target = FindMenuAtPoint(screen);
    if (target == nullptr) {
        CloseAll();
        return;
    }
    CPoint local = screen;
    target->ScreenToClient(local);
    BOOL handled = FALSE;
    // The base dialog handler is called directly so the target handles the press itself instead of
    // routing it again.
    if (message == WM_LBUTTONDOWN)
        target->CVelourDialog::OnLButtonDown(flags, local, handled);
    else
        target->CVelourDialog::OnRButtonDown(flags, local, handled);
}

void CVelourMenu::OnLButtonDown(WPARAM flags, CPoint point, BOOL& handled) {
    RoutePress(WM_LBUTTONDOWN, flags, point);
    handled = TRUE;
}

void CVelourMenu::OnRButtonDown(WPARAM flags, CPoint point, BOOL& handled) {
    RoutePress(WM_RBUTTONDOWN, flags, point);
    handled = TRUE;
}

void CVelourMenu::OnMouseMove(WPARAM flags, CPoint point, BOOL& handled) {
    handled = TRUE;
    CPoint screen = point;
    ClientToScreen(screen);
    if (CVelourMenu* target = FindMenuAtPoint(screen)) {
        CPoint local = screen;
        target->ScreenToClient(local);
        BOOL inner = FALSE;
        target->CVelourDialog::OnMouseMove(flags, local, inner);
        return;
    }
    // With the pointer outside every menu, each open menu gets a leave so that hot rows reset. The
    // copy and the IsOpen check guard against the set changing during the loop.
    for (CVelourMenu* menu : std::vector<CVelourMenu*>(s_setMenuWnd)) {
        if (!IsOpen(menu)) continue;
        BOOL inner = FALSE;
        menu->CVelourDialog::OnMouseLeave(inner);
    }
}

// Real leave events are swallowed because, under the capture, OnMouseMove produces the leaves
// instead.
void CVelourMenu::OnMouseLeave(BOOL& handled) { handled = TRUE; }

// ---------------------------------------------------------------------------
// The list

CVelourMenuList::CVelourMenuList(CVelourView* parent) : CVelourLayout(parent) {}

CVelourView* CVelourMenuList::Create(CVelourView* parent) { return new CVelourMenuList(parent); }

std::wstring CVelourMenuList::GetClassNameW() const { return L"CVelourMenuList"; }

void CVelourMenuList::GetLayoutSize(CSize& size) {
    // The width is the larger of the menu's minimum width and the widest visible row, and the
    // height is the sum of the visible rows. For example, rows of 24, 24 and 5 give a height of
    // 53.
    int64_t width = VelourUI::GetMenuMinWidth();
    int64_t height = 0;
    for (CVelourView* child : GetAllChild()) {
        if (child->GetState() == ViewState::Hidden) continue;
        CSize row;
        child->GetLayoutSize(row);
        width = std::max<int64_t>(width, row.cx);
        height += row.cy;
    }
    size = CSize(static_cast<int32_t>(std::min<int64_t>(width, INT32_MAX)),
                 static_cast<int32_t>(std::min<int64_t>(height, INT32_MAX)));
}

// Visible rows are stacked from the top at full list width, each as tall as its layout height;
// hidden rows are left without a new rect.
void CVelourMenuList::SetRect(const CRect& rect) {
    CVelourView::SetRect(rect);
    int64_t y = rect.top;
    for (CVelourView* child : GetAllChild()) {
        if (child->GetState() == ViewState::Hidden) continue;
        CSize row;
        child->GetLayoutSize(row);
        const int32_t top = static_cast<int32_t>(std::min<int64_t>(y, INT32_MAX));
        const int32_t bottom = static_cast<int32_t>(std::min<int64_t>(y + row.cy, INT32_MAX));
        child->SetRect(CRect(rect.left, top, rect.right, bottom));
        y += row.cy;
    }
}

void CVelourMenuList::HandleChildDelete(CVelourView* view) {
    CVelourLayout::HandleChildDelete(view);
    // Clears the highlight pointer so it never refers to a deleted row.
    if (view == m_pChecked) m_pChecked = nullptr;
}

void CVelourMenuList::SetChecked(CVelourMenuItem* item) {
    if (item == m_pChecked) return;
    CVelourMenuItem* old = m_pChecked;
    m_pChecked = item;
    if (old != nullptr) {
        // Putting the previous row back to Normal also closes its open submenu, through
        // CVelourMenuItem::SetState.
        old->SetState(ViewState::Normal);
        old->RedrawView(TRUE);
    }
    if (item != nullptr) item->RedrawView(TRUE);
}

std::vector<CVelourMenuItem*> CVelourMenuList::GetNavigableItems() {
    std::vector<CVelourMenuItem*> items;
    for (CVelourView* child : GetAllChild()) {
        auto* row = dynamic_cast<CVelourMenuItem*>(child);
        if (row == nullptr) continue;
        const ViewState state = row->GetState();
        // Hidden and disabled rows, including separators, are left out, so the arrow keys skip
        // them.
        if (state == ViewState::Hidden || state == ViewState::Disabled) continue;
        items.push_back(row);
    }
    return items;
}

int32_t CVelourMenuList::GetNavigableIndex() {
    const std::vector<CVelourMenuItem*> items = GetNavigableItems();
    auto it = std::find(items.begin(), items.end(), m_pChecked);
    return it == items.end() ? -1 : static_cast<int32_t>(it - items.begin());
}

void CVelourMenuList::HandleKeyDown(UINT key, UINT, UINT, BOOL& handled) {
    const std::vector<CVelourMenuItem*> items = GetNavigableItems();
    if (items.empty()) return;
    const auto n = static_cast<int32_t>(items.size());
    const int32_t i = GetNavigableIndex();
    // Navigation wraps around. With 3 items, Down from index 2 goes to 0 and Up from 0 goes to 2.
    // With nothing highlighted, both keys go to the first item.
    switch (key) {
    case VK_RETURN:
        if (auto* menu = dynamic_cast<CVelourMenu*>(GetOwner())) {
            handled = TRUE;
            // With nothing highlighted, SelectItem receives null and closes the menus without
            // sending a command.
            menu->SelectItem(m_pChecked);
        }
        break;
    case VK_DOWN:
        SetChecked(items[(i == -1 || i == n - 1) ? 0 : i + 1]);
        handled = TRUE;
        break;
    case VK_UP:
        SetChecked(items[i == -1 ? 0 : (i == 0 ? n - 1 : i - 1)]);
        handled = TRUE;
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// The row

CVelourMenuItem::CVelourMenuItem(CVelourView* parent) : CVelourRelativeLayout(parent) {
    // The highlight is drawn with the row's background, which a row's own
    // repaint leaves as the menu cached it: a row that changes repaints the
    // menu.
    SetRedrawOwner(TRUE);
    // The highlight: the configured row picture, else the hot colour.
    m_strHotImage = VelourUI::GetMenuItemBkgImage();
    if (m_strHotImage.empty()) SetColorChecked(VelourUI::GetMenuItemHotBkgColor());
}

CVelourView* CVelourMenuItem::Create(CVelourView* parent) { return new CVelourMenuItem(parent); }

std::wstring CVelourMenuItem::GetClassNameW() const { return L"CVelourMenuItem"; }

CVelourMenu* CVelourMenuItem::GetMenuWindow() const {
    return dynamic_cast<CVelourMenu*>(const_cast<CVelourMenuItem*>(this)->GetOwner());
}

CVelourMenuList* CVelourMenuItem::GetList() const { return dynamic_cast<CVelourMenuList*>(GetParent()); }

BOOL CVelourMenuItem::IsChecked() const {
    CVelourMenuList* list = GetList();
    return list != nullptr && list->GetChecked() == this ? TRUE : FALSE;
}

// Separators are disabled, so navigation skips them and no highlight is drawn. Other rows fill in
// text, icon and arrow from the node. A LayoutHeight attribute is applied last and overrides
// either default height.
void CVelourMenuItem::InitAttribute(const CXMLNode& node) {
    CVelourView::InitAttribute(node);
    std::wstring value;
    if (node.GetAttribute(L"Separator", value)) {
        m_bSeparator = TRUE;
        SetLayoutHeight(VelourUI::GetMenuSeparatorHeight());
        SetLayoutWidth(WrapContent);
        SetLayout(node.GetAttribute(L"Layout", value) ? value : std::wstring(L"MenuSeparator.xml"));
        SetState(ViewState::Disabled);
    } else {
        SetLayoutHeight(VelourUI::GetMenuItemHeight());
        SetLayoutWidth(WrapContent);
        SetLayout(node.GetAttribute(L"Layout", value) ? value : std::wstring(L"MenuItem.xml"));
        if (node.GetAttribute(L"Text", value)) SetChildText(ID_TEXT, VelourUI::GetString(value));
        if (node.GetAttribute(L"Icon", value)) {
            if (auto* icon = dynamic_cast<CVelourImageView*>(GetChildById(ID_ICON))) {
                // A value that is an image path is loaded from the file; any other value is passed
                // on as an image name.
                if (CVelourUIHelper::IsImage(value))
                    icon->LoadImageW(value);
                else
                    icon->SetImage(value);
            }
        }
        // The node is kept so that hovering can open a submenu from its children.
        m_node = node;
        if (HasSubMenu()) {
            if (CVelourView* arrow = GetChildById(ID_ARROW)) arrow->SetState(ViewState::Normal);
        }
    }
    if (node.GetAttribute(L"LayoutHeight", value)) SetLayoutHeight(CStringHelper::StringToLong(value));
}

void CVelourMenuItem::SetState(ViewState state) {
    CVelourRelativeLayout::SetState(state);
    // Any return to Normal closes this row's submenu by posting WM_CLOSE and forgets its handle.
    if (state == ViewState::Normal && m_hSubMenu) {
        ::PostMessage(m_hSubMenu, WM_CLOSE, 0, 0);
        m_hSubMenu = HWND();
    }
}

void CVelourMenuItem::GetLayoutSize(CSize& size) {
    int64_t width = 0;
    if (CVelourView* text = GetChildById(ID_TEXT)) {
        CSize natural;
        text->GetWrapContentSize(natural);
        width = natural.cx;
    }
    // The row is the natural text width plus 50, plus another 10 for the submenu arrow. Its height
    // is the fixed layout height.
    width += 50;
    if (HasSubMenu()) width += 10;
    size = CSize(static_cast<int32_t>(std::min<int64_t>(width, INT32_MAX)), GetLayoutHeight());
}

BOOL CVelourMenuItem::IsHandleUpdateUI() const { return TRUE; }

BOOL CVelourMenuItem::IsUpdateUI(CVelourView** target) {
    CVelourMenu* menu = GetMenuWindow();
    if (menu == nullptr) return FALSE;
    CVelourView* start = menu->GetPopupView();
    if (start == nullptr || !CVelourView::IsLiveView(start)) return FALSE;
    CVelourDialog* owner = menu->GetOwnerDialog();
    const UINT id = static_cast<UINT>(GetId());
    // The search walks from the popup view up through its parents to the first map with an update
    // handler for this row's id. It stops at the owner dialog or at a view that is its own owner.
    for (CVelourView* v = start; v != nullptr; v = v->GetParent()) {
        CVelourMsgMap* map = v->GetMessageMap();
        if (map != nullptr && map->FindUpdateCommandUIHandleMap(id, nullptr)) {
            if (target != nullptr) *target = v;
            return TRUE;
        }
        if (v == owner || v->GetOwner() == v) break;
    }
    return FALSE;
}

void CVelourMenuItem::HandleMouseEnter() {
    CVelourRelativeLayout::HandleMouseEnter();
    // Only rows with a submenu arm the hover timer.
    if (HasSubMenu()) {
        if (CVelourMenu* menu = GetMenuWindow()) menu->TrackMouseEvent(TME_HOVER, kHoverTime);
    }
    if (GetState() == ViewState::Normal) CVelourRelativeLayout::SetState(ViewState::Hot);
    // Becoming the list's highlighted row returns the previous row to Normal, which closes that
    // row's submenu.
    if (CVelourMenuList* list = GetList()) list->SetChecked(this);
    RedrawView(TRUE);
}

void CVelourMenuItem::HandleMouseLeave() {
    // While its submenu is open the row keeps its highlight, so moving into the submenu does not
    // close it.
    if (m_hSubMenu) return;
    CVelourRelativeLayout::HandleMouseLeave();
    if (GetState() == ViewState::Hot) SetState(ViewState::Normal);
    if (CVelourMenuList* list = GetList()) {
        if (list->GetChecked() == this) list->SetChecked(nullptr);
    }
    RedrawView(TRUE);
}

void CVelourMenuItem::HandleMouseHover(const CPoint& point) {
    CVelourRelativeLayout::HandleMouseHover(point);
    // A submenu opens only once per hover; the stored handle blocks a second popup.
    if (!HasSubMenu() || m_hSubMenu) return;
    CVelourMenu* menu = GetMenuWindow();
    if (menu == nullptr) return;
    const CRect rect = GetRect();
    // The row's bottom-left corner in screen coordinates and the row's size give PlaceMenu what it
    // needs to line the submenu up with this row.
    CPoint corner(rect.left, rect.bottom);
    menu->ClientToScreen(corner);
    // Submenus open right of the row, level with it, and never flip.
    m_hSubMenu = CVelourMenu::PopupMenuFromNode(menu->GetOwnerDialog(), m_node, corner, rect.Size(),
                                                PopupDirection::RightBottom, menu->GetPopupView());
}

void CVelourMenuItem::HandleLButtonDown(const CPoint&, BOOL& handled) {
    handled = TRUE;
    // Rows with a submenu do not choose a command on click; hovering opens them instead.
    if (HasSubMenu()) return;
    if (CVelourMenu* menu = GetMenuWindow()) menu->SelectItem(this);
}

void CVelourMenuItem::SetCheckedState(CheckedState state) {
    if (state == m_checkedState) return;
    m_checkedState = state;
    RedrawView(TRUE);
}

void CVelourMenuItem::DrawBackground(HDC hdc) {
    CVelourRelativeLayout::DrawBackground(hdc);
    // Only the highlighted row paints the hot picture or colour, and separators never do.
    if (!IsChecked() || m_bSeparator) return;
    if (!m_strHotImage.empty())
        CPaintHelper::DrawImage(hdc, GetRect(), m_strHotImage, 0, FALSE, FALSE);
    else if (!m_strColorChecked.empty())
        CPaintHelper::FillRect(hdc, GetRect(), m_strColorChecked);
}

// ---------------------------------------------------------------------------
// The row's parts

CVelourMenuTextView::CVelourMenuTextView(CVelourView* parent) : CVelourTextView(parent) {}
CVelourView* CVelourMenuTextView::Create(CVelourView* parent) { return new CVelourMenuTextView(parent); }
std::wstring CVelourMenuTextView::GetClassNameW() const { return L"CVelourMenuTextView"; }

void CVelourMenuTextView::DrawForeground(HDC hdc) {
    CVelourMenuItem* row = RowAbove(this, 1);
    if (row == nullptr) return;
    std::wstring color = GetFontColor();
    // A disabled row uses the light text colour. A hot or highlighted row uses the hot text
    // colour. Any other row keeps the view's own colour.
    if (row->GetState() == ViewState::Disabled)
        color = L"ID_COLOR_TEXT_LIGHT";
    else if (row->GetState() == ViewState::Hot || row->IsChecked())
        color = VelourUI::GetMenuItemHotTextColor();
    CPaintHelper::DrawTextW(hdc, GetRect(), GetText(), GetFontStyle(), color, GetDrawTextFormat());
}

CVelourMenuImageView::CVelourMenuImageView(CVelourView* parent) : CVelourImageView(parent) {}
CVelourView* CVelourMenuImageView::Create(CVelourView* parent) { return new CVelourMenuImageView(parent); }
std::wstring CVelourMenuImageView::GetClassNameW() const { return L"CVelourMenuImageView"; }

void CVelourMenuImageView::DrawForeground(HDC hdc) {
    const std::wstring image = GetImage();
    const int32_t frames = image.empty() ? 0 : VelourUI::GetImageFrameCount(image);
    // Icons with no frame or one frame draw as plain images; two-frame icons show frame 1 while
    // the row is highlighted.
    if (frames <= 1) {
        CVelourImageView::DrawForeground(hdc);
        return;
    }
    if (frames != 2) {
        VELOUR_ASSERT(!"a menu icon has one or two frames");
        return;
    }
    CVelourMenuItem* row = RowAbove(this, 2);
    const BOOL checked = row != nullptr && row->IsChecked();
    // A disabled row draws its icon greyed.
    const BOOL grey = row != nullptr && row->GetState() == ViewState::Disabled;
    CPaintHelper::DrawImage(hdc, GetRect(), image, checked ? 1 : 0, grey, FALSE);
}

CVelourMenuStateView::CVelourMenuStateView(CVelourView* parent) : CVelourView(parent) {
    SetBkgImage(L"MenuCheck.png");
}
CVelourView* CVelourMenuStateView::Create(CVelourView* parent) { return new CVelourMenuStateView(parent); }
std::wstring CVelourMenuStateView::GetClassNameW() const { return L"CVelourMenuStateView"; }

void CVelourMenuStateView::DrawForeground(HDC hdc) {
    CVelourMenuItem* row = RowAbove(this, 2);
    // The mark is drawn only for a Checked row. Frame 1 is used while the row is highlighted, and
    // the image is greyed when the row is disabled.
    if (row == nullptr || row->GetCheckedState() != CheckedState::Checked) return;
    const BOOL grey = row->GetState() == ViewState::Disabled;
    CPaintHelper::DrawImage(hdc, GetRect(), GetBkgImage(), row->IsChecked() ? 1 : 0, grey, FALSE);
}

}  // namespace UI
