// The library's message box: a message beside an icon, OK or Yes/No, and
// either a check box or a one-line edit field. Run modally by
// CVelourDialog::MsgBox or shown modeless by MsgBoxModeless, which hears of
// its end through WM_VELOUR_MESSAGE_BOX_END.
#pragma once

#include "velourui/VelourDialog.h"
#include "velourui/VelourImageView.h"

#include <cstdint>
#include <string>
#include <vector>

namespace UI {

// Posted to the parent of a box whose notify id or value is nonzero: wParam
// (notify id << 16) | (end code & 0xFFFF), lParam the notify value.
constexpr UINT WM_VELOUR_MESSAGE_BOX_END = 1027;

// Box types, compared as whole values.
constexpr UINT MB_VELOUR_OK = 0;
constexpr UINT MB_VELOUR_YESNO = 4;
constexpr UINT MB_VELOUR_ICONERROR = 16;
constexpr UINT MB_VELOUR_ICONWARNING = 48;

class CVelourMessageBox : public CVelourDialog {
    VELOUR_DECLARE_MESSAGE_MAP()
public:
    static constexpr int32_t ID_TEXT = 100001;
    static constexpr int32_t ID_CHECK = 100002;
    static constexpr int32_t ID_EDIT = 100003;
    static constexpr int32_t ID_BUTTON_TEXT = 100001;

    // An empty caption becomes the application's name.
    CVelourMessageBox(const std::wstring& text, const std::wstring& caption, UINT type);
    ~CVelourMessageBox() override;

    void OnInitDialog() override;
    BOOL HandleEndDialog() override;
    // The margin inside the frame at the window's edge is opaque white.
    void DrawBkgShadow(HDC hdc) override;
    // The keyboard: Tab and Shift+Tab move the focus through the field, the
    // check box and the buttons; Space and Return press the focused button
    // (Space toggles the check box); Escape closes as the close button.
    void HandleKeyDown(UINT key, UINT repeat, UINT flags, BOOL& handled) override;

    void SetCheckBox(const std::wstring& checkText, int checkState);
    void SetButtonText(const std::wstring& button1, const std::wstring& button2);
    void SetEdit(const std::wstring& editText, const std::wstring& editTips, int showEdit, int32_t editLimit);
    void SetNotify(UINT notifyId, int32_t notifyValue);
    std::wstring GetEditText() const { return m_strEditText; }
    int GetCheckState() const { return m_nCheckState; }
    UINT GetType() const { return m_nType; }

    // Commands 1, 6 and 7: keeps the check box's state and the edit text,
    // then ends with the command id.
    void OnBtnClicked(UINT code, WPARAM id, LPARAM source);

private:
    // What Tab visits, in order: the field, the check box, the buttons from
    // left to right (those shown).
    std::vector<CVelourView*> FocusStops();

    std::wstring m_strText;
    std::wstring m_strCaption;
    std::wstring m_strButton1;
    std::wstring m_strButton2;
    std::wstring m_strCheckText;
    std::wstring m_strEditText;
    std::wstring m_strEditTips;
    UINT m_nType = 0;
    int m_nCheckState = 0;
    int m_nShowEdit = 0;
    int32_t m_nEditLimit = 0;
    UINT m_nNotifyId = 0;
    int32_t m_nNotifyValue = 0;
};

// The box's icon: the picture of its owner's type, 32 x 32 at the top left.
class CVelourMessageIcon : public CVelourImageView {
public:
    explicit CVelourMessageIcon(CVelourView* parent = nullptr);
    ~CVelourMessageIcon() override;
    // Registered as "VelourMessageIcon".
    static CVelourView* Create(CVelourView* parent);

    std::wstring GetClassNameW() const override;
    void DrawForeground(HDC hdc) override;

    // The picture shown for a box type; unknown types show the information
    // picture.
    static std::wstring ImageForType(UINT type);
};

}  // namespace UI
