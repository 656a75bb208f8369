/*
 * A modal sheet with one button row per item under a caption, plus an optional extra button.
 * Clicking any command in the handled range ends the dialog with that command's id as its result.
 * The rows are built in OnInitDialog, and the dialog's height grows with the number of items.
 */
#include "velourui/VelourActionSheet.h"

#include <algorithm>

#include "velourui/PaintHelper.h"
#include "velourui/VelourButton.h"
#include "velourui/VelourUI.h"

namespace UI {

VELOUR_BEGIN_MESSAGE_MAP(CVelourActionSheet, CVelourDialog)
    messageMap.AddCommandRangeHandle(ID_BUTTON, ID_LAST_HANDLED, &CVelourActionSheet::OnBtnClickedItem);
VELOUR_END_MESSAGE_MAP()

CVelourActionSheet::CVelourActionSheet(const std::list<std::wstring>& items, const std::wstring& caption,
                                       const std::wstring& buttonText)
    : CVelourDialog(L"ActionSheet.xml"),
      m_items(items),
      m_caption(caption.empty() ? VelourUI::GetAppName() : caption),
      m_buttonText(buttonText) {}

CVelourActionSheet::~CVelourActionSheet() = default;

void CVelourActionSheet::OnInitDialog() {
    CVelourDialog::OnInitDialog();
    SetTitleCaption(m_caption);

    const int32_t title = VelourUI::GetDialogTitleHeight();
    // The first row sits 60 pixels below the title, and each later row ROW_HEIGHT lower.
    int32_t y = title + 60;
    int32_t id = ID_FIRST_ITEM;
    for (const std::wstring& item : m_items) {
        auto* row = new CVelourButton(this);
        // Row ids run on from ID_FIRST_ITEM: three items get ID_FIRST_ITEM to ID_FIRST_ITEM+2.
        row->SetId(id++);
        row->SetLayout(L"ActionSheetItem.xml");
        row->SetLayoutHeight(ROW_HEIGHT);
        row->SetLayoutAlignParentLeft(0);
        row->SetLayoutAlignParentRight(0);
        row->SetLayoutAlignParentTop(y);
        row->SetChildText(ID_TEXT, item);
        row->SetImage(L"ListItem.png");
        y += ROW_HEIGHT;
    }

    CVelourView* button = GetChildById(ID_BUTTON);
    if (button != nullptr && !m_buttonText.empty()) {
        const CSize text = VelourUI::MesureSize(CRect(), m_buttonText, L"ID_FONT_NORMAL", FALSE);
        // The button is 20 pixels wider than its text and never narrower than 90: text 50 pixels
        // wide gives 90.
        button->SetLayoutWidth(std::max(text.cx + 20, 90));
        button->SetChildText(ID_TEXT, m_buttonText);
        // The button takes the id after the last row, such as ID_FIRST_ITEM+3 for three items.
        button->SetId(id);
    }

    // The height follows the item count, so it is set after the rows are built.
    SetDefaultHeight(title + ROW_HEIGHT * static_cast<int32_t>(m_items.size()) + 180);
}

// Framed at the window's edge as the message box is: no see-through margin.
void CVelourActionSheet::DrawBkgShadow(HDC hdc) { CPaintHelper::FillRect(hdc, GetRect(), L"ID_COLOR_WHITE"); }

// The command id becomes the dialog's result.
void CVelourActionSheet::OnBtnClickedItem(UINT, WPARAM id, LPARAM) { EndDialog(static_cast<int>(id)); }

}  // namespace UI
