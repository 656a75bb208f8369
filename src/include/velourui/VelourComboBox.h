// The combo box family: the box (an edit part, child 100001, and an arrow,
// child 100002), its text variant, the arrow, the drop-down popup with its
// option list, rows and row texts.
#pragma once

#include "velourui/VelourButton.h"
#include "velourui/VelourListView.h"
#include "velourui/VelourPopupDialog.h"
#include "velourui/VelourTextView.h"

#include <memory>
#include <string>
#include <vector>

namespace UI {

class CVelourEditView;
class CVelourComboList;

constexpr UINT WM_VELOUR_COMBO_SEL_CHANGE = 2031;
constexpr UINT WM_VELOUR_COMBO_ITEM_COMMAND = 2032;

constexpr int32_t VELOUR_COMBO_EDIT_ID = 100001;
constexpr int32_t VELOUR_COMBO_ARROW_ID = 100002;
constexpr int32_t VELOUR_COMBO_LIST_ID = 100002;
constexpr int32_t VELOUR_COMBO_ITEM_TEXT_ID = 100003;
constexpr int32_t VELOUR_COMBO_ITEM_BUTTON_ID = 100004;

class CVelourComboBox : public CVelourRelativeLayout {
public:
    explicit CVelourComboBox(CVelourView* parent = nullptr);
    static CVelourView* Create(CVelourView* parent);

    // ---- Overrides. ----
    std::wstring GetClassNameW() const override;
    void InitAttribute(const CXMLNode& node) override;
    void HandleBuildFinish() override;
    void SetText(const std::wstring& text) override;
    std::wstring GetText() const override;
    void SetEnable(BOOL enable) override;
    void HandleSetCursor(const CPoint& point, BOOL& handled) override;
    void HandleMouseEnter() override;
    void HandleMouseLeave() override;
    void HandleLButtonDown(const CPoint& point, BOOL& handled) override;
    void HandleKeyDown(UINT ch, UINT repeat, UINT flags, BOOL& handled) override;
    void HandleSetFocus() override;
    void DrawForeground(HDC hdc) override;

    // ---- Added virtual operations, in slot order. ----
    virtual void InitComboList(CVelourListView* list);
    virtual const std::vector<std::wstring>& GetContent() const;
    virtual void DrawComboBkg(HDC hdc);

    // ---- Not virtual. ----
    int32_t AddContent(const std::wstring& text);
    void ResetContent();
    int32_t GetCurSel() const;
    void SetCurSel(int32_t index);
    void SetDefaultText(const std::wstring& text) { m_defaultText = text; }
    const std::wstring& GetDefaultText() const { return m_defaultText; }
    int32_t GetListMaxHeight() const { return m_listMaxHeight; }
    void SetListMaxHeight(int32_t height) { m_listMaxHeight = height; }
    // The edit part as an edit view; null while it is missing or another
    // kind of view.
    CVelourEditView* GetEditView() const;
    // The edit part (child 100001) whatever its class.
    CVelourView* GetEditPart() const;
    CVelourView* GetArrow() const;
    // Closes the open drop-down, if any.
    static void DestroyComboBar();

protected:
    // The box's edit attributes and tips given to its edit part.
    void InitEditPart(CVelourView* edit, const CXMLNode& node);

    std::vector<std::wstring> m_options;
    int32_t m_listMaxHeight = 150;
    std::wstring m_defaultText;
    // CurSel read before the edit part existed (children declared inline
    // are built after the attributes).
    int32_t m_pendingCurSel = -2;
    // The box's element, kept until inline children bring the edit part
    // that its edit attributes and tips are for.
    std::shared_ptr<CXMLNode> m_pendingEditNode;
};

class CVelourComboBoxTextView : public CVelourComboBox {
public:
    explicit CVelourComboBoxTextView(CVelourView* parent = nullptr);
    static CVelourView* Create(CVelourView* parent);

    std::wstring GetClassNameW() const override;
    void HandleBuildFinish() override;
    void HandleLButtonDown(const CPoint& point, BOOL& handled) override;
    void DrawComboBkg(HDC hdc) override;

    void SetEditMode(BOOL edit);
    BOOL IsEditMode() const { return m_editMode; }

private:
    BOOL m_editMode = FALSE;
};

class CVelourComboArrow : public CVelourButton {
public:
    explicit CVelourComboArrow(CVelourView* parent = nullptr);
    static CVelourView* Create(CVelourView* parent);

    std::wstring GetClassNameW() const override;
    void HandleLButtonDown(const CPoint& point, BOOL& handled) override;

    void OpenComboBar();
};

class CVelourComboBar : public CVelourPopupDialog {
    VELOUR_DECLARE_MESSAGE_MAP()
public:
    explicit CVelourComboBar(CVelourComboBox* box);
    ~CVelourComboBar() override;

    CRect GetClientRect() const override;
    void HandleKeyDown(UINT ch, UINT repeat, UINT flags, BOOL& handled) override;
    void DrawBackground(HDC hdc) override;
    void OnInitDialog() override;
    void HandleEscKeyDown(BOOL& handled) override;

    void GetComboBarSize(int32_t& width, int32_t& height, int32_t& leftOffset);
    void ShowComboBar();
    void SelectItem(CVelourListItem* row);
    void OnItemCommand(UINT id, WPARAM wParam, LPARAM lParam);

    // The combo box, null once it has gone.
    CVelourComboBox* GetComboBox() const;
    CVelourComboList* GetComboList();
    // The open popup, null when none.
    static CVelourComboBar* GetOpen();
    // A key pressed in owner (the keyboard stays there while the popup
    // shows): Return, Up and Down go to the open popup of one of owner's
    // combo boxes, Escape closes it. TRUE when the popup took the key.
    static BOOL OwnerKeyDown(CVelourDialog* owner, UINT key, UINT repeat, UINT flags);

private:
    CVelourComboBox* m_pComboBox;
};

class CVelourComboList : public CVelourListView {
public:
    explicit CVelourComboList(CVelourView* parent = nullptr);
    static CVelourView* Create(CVelourView* parent);

    std::wstring GetClassNameW() const override;
    void GetLayoutSize(CSize& size) override;
    void HandleKeyDown(UINT ch, UINT repeat, UINT flags, BOOL& handled) override;
};

class CVelourComboItem : public CVelourListItem {
public:
    explicit CVelourComboItem(CVelourView* parent = nullptr);
    static CVelourView* Create(CVelourView* parent);

    std::wstring GetClassNameW() const override;
    void HandleMouseEnter() override;
    void HandleMouseLeave() override;
    void HandleLButtonDown(const CPoint& point, BOOL& handled) override;
};

class CVelourComboTextView : public CVelourTextView {
public:
    explicit CVelourComboTextView(CVelourView* parent = nullptr);
    static CVelourView* Create(CVelourView* parent);

    std::wstring GetClassNameW() const override;
    void DrawForeground(HDC hdc) override;
};

}  // namespace UI
