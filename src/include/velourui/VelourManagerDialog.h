// The velour manager dialog: the built-in and the user's own velours as
// thumbnails, the colour tile, the two opacity sliders and the blur switch;
// making a velour from a picture, importing and exporting velour files and
// deleting own velours. One per process, opened by ShowVelourManagerDialog.
#pragma once

#include <cstdint>
#include <string>

#include "velourui/VelourDialog.h"
#include "velourui/VelourListItem.h"
#include "velourui/VelourManager.h"

namespace UI {

class CVelourListView;
class CVelourCheckBox;

// One thumbnail row. Rows declared in a layout with a "Velour" attribute
// are built-in (an empty name is the colour tile); rows made in code are the
// user's own.
class CVelourItem : public CVelourListItem {
public:
    explicit CVelourItem(CVelourView* parent = nullptr);
    // Registered as "VelourItem".
    static CVelourView* Create(CVelourView* parent);

    std::wstring GetClassNameW() const override;
    // "Velour" (even empty): the name, and the row is built-in.
    void InitAttribute(const CXMLNode& node) override;
    // Tells the owner dialog (command 900) instead of checking itself.
    void HandleLButtonDown(const CPoint& point, BOOL& handled) override;
    // The row's menu at the cursor.
    void HandleRButtonUp(const CPoint& point, BOOL& handled) override;
    // The thumbnail over the velour's colour, the colour tile's picture, and
    // a 2-pixel frame when checked or under the mouse.
    void DrawForeground(HDC hdc) override;

    void SetVelourName(const std::wstring& name) { m_strVelourName = name; }
    std::wstring GetVelourName() const { return m_strVelourName; }
    void SetBuiltIn(int builtIn) { m_nBuiltIn = builtIn; }
    int IsBuiltIn() const { return m_nBuiltIn; }

private:
    std::wstring m_strVelourName;
    int32_t m_nBuiltIn = 0;
};

class CVelourManagerDialog : public CVelourDialog {
    VELOUR_DECLARE_MESSAGE_MAP()
public:
    static constexpr int32_t ID_USER_LIST = 101;
    static constexpr int32_t ID_BUILT_IN_LIST = 102;
    static constexpr int32_t ID_MAKE = 103;
    static constexpr int32_t ID_WHITE_ALPHA = 104;
    static constexpr int32_t ID_WINDOW_ALPHA = 105;
    static constexpr int32_t ID_AREO = 106;
    static constexpr int32_t ID_IMPORT = 107;
    static constexpr int32_t ID_MORE = 108;
    static constexpr UINT ID_VELOUR_ITEM = 900;
    static constexpr UINT ID_EXPORT = 901;
    static constexpr UINT ID_DELETE = 902;

    CVelourManagerDialog();
    ~CVelourManagerDialog() override;

    void OnInitDialog() override;

    // The open dialog, or null.
    static CVelourManagerDialog* GetInstance();

    // Adds the velour to the user's own, makes it current and gives it a
    // checked row at the end of the user list. FALSE when no row was made.
    BOOL AddVelourItem(const CVelour& velour);
    // Reads a velour file into the user velour folder and makes it current;
    // the outcome is told in a message box over the dialog.
    static void ImportVelour(CVelourDialog* dialog, const std::wstring& path);

    LRESULT OnSliderPosChange(WPARAM id, LPARAM slider);
    LRESULT OnListCheckChange(WPARAM id, LPARAM list);
    void OnBtnClickedVelourItem(UINT code, WPARAM id, LPARAM source);
    void OnExportVelour(UINT code, WPARAM id, LPARAM source);
    void OnDeleteVelour(UINT code, WPARAM id, LPARAM source);
    void OnBtnClickedMakeVelour(UINT code, WPARAM id, LPARAM source);
    void OnBtnClickedAreo(UINT code, WPARAM id, LPARAM source);
    void OnBtnClickedImport(UINT code, WPARAM id, LPARAM source);
    void OnBtnClickedMoreVelour(UINT code, WPARAM id, LPARAM source);
    void OnUpdateVelourMenu(CVelourView* item);

    CVelourListView* GetUserList() const { return m_pUserList; }
    CVelourListView* GetBuiltInList() const { return m_pBuiltInList; }

private:
    static void Message(CVelourDialog* dialog, const std::wstring& id);

    CVelourListView* m_pUserList = nullptr;
    CVelourListView* m_pBuiltInList = nullptr;
    CVelourCheckBox* m_pAreoCheck = nullptr;
};

// Opens the velour manager dialog, or brings the open one to the front.
void ShowVelourManagerDialog(HWND owner);

}  // namespace UI
