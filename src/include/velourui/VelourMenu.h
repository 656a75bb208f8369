// Popup menus built from menu files: a topmost window holding a list of
// rows (text, icon, check mark, separators, submenus that open on hover).
// The first menu open holds the mouse capture and disables its owner dialog;
// choosing a row closes every menu and posts WM_COMMAND (row id, popup view)
// to the owner.
#pragma once

#include "velourui/Types.h"
#include "velourui/VelourCheckBox.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourImageView.h"
#include "velourui/VelourLayout.h"
#include "velourui/VelourRelativeLayout.h"
#include "velourui/VelourTextView.h"
#include "velourui/XMLNode.h"

#include <cstdint>
#include <string>
#include <vector>

namespace UI {

class CVelourMenuItem;
class CVelourMenuList;

class CVelourMenu : public CVelourDialog {
    VELOUR_DECLARE_MESSAGE_MAP()
public:
    static constexpr int32_t ID_LIST = 100001;

    CVelourMenu(CVelourDialog* owner, CVelourView* popupView, const CXMLNode& node);
    ~CVelourMenu() override;

    void OnIdle() override;
    void OnInitDialog() override;
    // The menu is placed by PlaceMenu.
    void OnInitDialogPos() override {}
    void EndDialog(int code) override;
    void HandleEscKeyDown(BOOL& handled) override;

    // Sizes and places the window for the anchor rectangle whose bottom-left
    // corner is point (screen) and whose size is size.
    void PlaceMenu(const CPoint& point, const CSize& size, PopupDirection direction);
    // The row becomes the chosen one (when the menu has an owner), then
    // every menu closes.
    void SelectItem(CVelourMenuItem* item);

    CVelourDialog* GetOwnerDialog() const { return m_pOwnerDialog; }
    CVelourView* GetPopupView() const { return m_pPopupView; }
    UINT GetChosenId() const { return m_nChosenId; }
    const CXMLNode& GetMenuNode() const { return m_menuNode; }
    CVelourMenuList* GetMenuList();
    // The animation anchor of the last placement.
    CPoint GetAnimationAnchor() const { return m_ptAnchor; }

    // Posts WM_CLOSE to every open menu.
    static void CloseAll();
    // The open menu whose visible rectangle holds the screen point.
    static CVelourMenu* FindMenuAtPoint(const CPoint& point);
    static const std::vector<CVelourMenu*>& GetOpenMenus() { return s_setMenuWnd; }

    // Null for a missing or empty menu file or a window that cannot be made.
    static HWND PopupMenuByName(CVelourDialog* owner, const std::wstring& name, const CPoint& point,
                                const CSize& size, PopupDirection direction, CVelourView* popupView);
    static HWND PopupMenuFromNode(CVelourDialog* owner, const CXMLNode& node, const CPoint& point,
                                  const CSize& size, PopupDirection direction, CVelourView* popupView);

    // ---- Message handlers ----
    void OnLButtonDown(WPARAM flags, CPoint point, BOOL& handled);
    void OnRButtonDown(WPARAM flags, CPoint point, BOOL& handled);
    void OnMouseMove(WPARAM flags, CPoint point, BOOL& handled);
    void OnMouseLeave(BOOL& handled);
    LRESULT OnInitDialogFinish(WPARAM wParam, LPARAM lParam);
    void OnNcDestroy(BOOL& handled);

    // Open menus in the order they opened; a menu joins when its
    // initialisation finishes and leaves in its destructor.
    static std::vector<CVelourMenu*> s_setMenuWnd;
    // Whether a closing menu ends through EndDialog (with its closing
    // animation) or is destroyed at once.
    static BOOL s_bEndDialog;

private:
    // The owner dialog while its window lives; null after.
    CVelourDialog* LiveOwner() const;
    // The popup view while it lives; null after.
    CVelourView* LivePopupView() const;
    // Hands a mouse press at a point of this window to the menu under it.
    void RoutePress(UINT message, WPARAM flags, CPoint point);

    UINT m_nChosenId = 0;
    CXMLNode m_menuNode;
    CVelourView* m_pPopupView = nullptr;
    CVelourDialog* m_pOwnerDialog = nullptr;
    HWND m_hOwnerWnd;
    CPoint m_ptAnchor;
};

// The list of rows; the highlighted row is its checked row.
class CVelourMenuList : public CVelourLayout {
public:
    explicit CVelourMenuList(CVelourView* parent = nullptr);
    // Registered as "VelourMenuList".
    static CVelourView* Create(CVelourView* parent);

    std::wstring GetClassNameW() const override;
    // ("MenuMinWidth", 0) widened to the widest row, the heights of the rows
    // that are not hidden summed.
    void GetLayoutSize(CSize& size) override;
    // Stacks the rows that are not hidden, each as wide as the list.
    void SetRect(const CRect& rect) override;
    // Enter chooses the highlighted row, Up and Down move the highlight over
    // the rows that are neither hidden nor disabled.
    void HandleKeyDown(UINT key, UINT repeat, UINT flags, BOOL& handled) override;
    void HandleChildDelete(CVelourView* view) override;

    // The highlighted row (null: none). Highlighting a row returns the one
    // highlighted before to normal, which closes its submenu.
    void SetChecked(CVelourMenuItem* item);
    CVelourMenuItem* GetChecked() const { return m_pChecked; }
    std::vector<CVelourMenuItem*> GetNavigableItems();
    // -1 when no navigable row is highlighted.
    int32_t GetNavigableIndex();

private:
    CVelourMenuItem* m_pChecked = nullptr;
};

// One row of a menu.
class CVelourMenuItem : public CVelourRelativeLayout {
public:
    static constexpr int32_t ID_TEXT = 100002;
    static constexpr int32_t ID_ICON = 100003;
    static constexpr int32_t ID_ARROW = 100005;

    explicit CVelourMenuItem(CVelourView* parent = nullptr);
    // Registered as "VelourMenuItem".
    static CVelourView* Create(CVelourView* parent);

    std::wstring GetClassNameW() const override;
    // The view's attributes, then the row's: separator or text, icon and
    // submenu; "LayoutHeight" last.
    void InitAttribute(const CXMLNode& node) override;
    // A state of normal closes the open submenu.
    void SetState(ViewState state) override;
    void GetLayoutSize(CSize& size) override;
    BOOL IsHandleUpdateUI() const override;
    // The update target is searched from the menu's popup view up to the
    // owner dialog.
    BOOL IsUpdateUI(CVelourView** target) override;
    void HandleMouseEnter() override;
    void HandleMouseLeave() override;
    void HandleMouseHover(const CPoint& point) override;
    void HandleLButtonDown(const CPoint& point, BOOL& handled) override;
    void DrawBackground(HDC hdc) override;

    BOOL IsSeparator() const { return m_bSeparator; }
    BOOL HasSubMenu() const { return !m_node.GetChildren().empty(); }
    HWND GetSubMenu() const { return m_hSubMenu; }
    // The check mark (Checked shows it).
    void SetCheckedState(CheckedState state);
    CheckedState GetCheckedState() const { return m_checkedState; }
    // Highlighted: the list's checked row.
    BOOL IsChecked() const;
    void SetColorChecked(const std::wstring& color) { m_strColorChecked = color; }
    CVelourMenu* GetMenuWindow() const;
    CVelourMenuList* GetList() const;

private:
    CXMLNode m_node;
    HWND m_hSubMenu;
    CheckedState m_checkedState = CheckedState::Unchecked;
    BOOL m_bSeparator = FALSE;
    std::wstring m_strColorChecked;
    std::wstring m_strHotImage;
};

// A row's text, coloured by the row's state.
class CVelourMenuTextView : public CVelourTextView {
public:
    explicit CVelourMenuTextView(CVelourView* parent = nullptr);
    static CVelourView* Create(CVelourView* parent);
    std::wstring GetClassNameW() const override;
    void DrawForeground(HDC hdc) override;
};

// A row's icon: a two-frame image shows frame 1 while the row is
// highlighted.
class CVelourMenuImageView : public CVelourImageView {
public:
    explicit CVelourMenuImageView(CVelourView* parent = nullptr);
    static CVelourView* Create(CVelourView* parent);
    std::wstring GetClassNameW() const override;
    void DrawForeground(HDC hdc) override;
};

// A row's check mark, drawn while the row is checked.
class CVelourMenuStateView : public CVelourView {
public:
    explicit CVelourMenuStateView(CVelourView* parent = nullptr);
    static CVelourView* Create(CVelourView* parent);
    std::wstring GetClassNameW() const override;
    void DrawForeground(HDC hdc) override;
};

}  // namespace UI
