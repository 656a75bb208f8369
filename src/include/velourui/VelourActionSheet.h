// A modal list of choices: one full-width row per text under the caption,
// and one extra button. The end code names the choice: 1001 + i for row i,
// 1001 + n for the button when it was given a text (1000 without one), 2 for
// closed.
#pragma once

#include "velourui/VelourDialog.h"

#include <list>
#include <string>

namespace UI {

class CVelourActionSheet : public CVelourDialog {
    VELOUR_DECLARE_MESSAGE_MAP()
public:
    static constexpr int32_t ID_BUTTON = 1000;
    static constexpr int32_t ID_FIRST_ITEM = 1001;
    static constexpr int32_t ID_LAST_HANDLED = 2000;
    static constexpr int32_t ROW_HEIGHT = 32;
    static constexpr int32_t ID_TEXT = 100001;

    // An empty caption becomes the application's name; an empty button text
    // keeps the layout's.
    CVelourActionSheet(const std::list<std::wstring>& items, const std::wstring& caption,
                       const std::wstring& buttonText);
    ~CVelourActionSheet() override;

    void OnInitDialog() override;
    // The margin inside the frame at the window's edge is opaque white.
    void DrawBkgShadow(HDC hdc) override;

    // Ends the sheet with the clicked row's or button's id.
    void OnBtnClickedItem(UINT code, WPARAM id, LPARAM source);

    const std::list<std::wstring>& GetItems() const { return m_items; }
    const std::wstring& GetCaption() const { return m_caption; }
    const std::wstring& GetButtonText() const { return m_buttonText; }

private:
    std::list<std::wstring> m_items;
    std::wstring m_caption;
    std::wstring m_buttonText;
};

}  // namespace UI
