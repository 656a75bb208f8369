/*
 * Builds a message box from the MessageBox.xml layout, with either OK or a Yes/No pair of buttons,
 * an optional check box or edit field, and a type icon drawn by CVelourMessageIcon. The Set*
 * methods only store values, and OnInitDialog later reads them to label the buttons, fill the
 * check box or edit field, and size the dialog. HandleKeyDown moves focus with Tab and presses the
 * focused control with Space or Return. Each button command reaches OnBtnClicked, which copies the
 * check state and edit text back into the members before ending the dialog. HandleEndDialog may
 * then post a notification to the parent window.
 */
#include "velourui/VelourMessageBox.h"

#include <algorithm>

#include "plat/debug.h"
#include "plat/user.h"
#include "velourui/AutoRun.h"
#include "velourui/PaintHelper.h"
#include "velourui/VelourCheckBox.h"
#include "velourui/VelourEditView.h"
#include "velourui/VelourFactory.h"
#include "velourui/VelourTextView.h"
#include "velourui/VelourUI.h"
#include "velourui/VelourUIHelper.h"

namespace UI {

namespace {

// Maps the name "CVelourMessageIcon" to its Create function in the view factory, so the factory
// can build the icon by that class name.
void Register() { CVelourFactory::GetInstance()->Register("CVelourMessageIcon", &CVelourMessageIcon::Create); }
const CAutoRun s_register(&Register);

// The icon is drawn in a square of this size at the top-left corner of its view, whatever size the
// view has.
constexpr int32_t kIconSize = 32;

// A button sized for its text: the text's width and 30, at least 75.
void SizeButtonForText(CVelourView* button, const std::wstring& text) {
    // Measured in the normal font. A text 40 wide gives 70, which is raised to 75; a text 100 wide
    // gives 130.
    const CSize size = VelourUI::MesureSize(CRect(), text, L"ID_FONT_NORMAL", FALSE);
    button->SetLayoutWidth(std::max(size.cx + 30, 75));
    button->SetChildText(CVelourMessageBox::ID_BUTTON_TEXT, text);
}

// The edit field's length limit; a field that is no edit view has none.
void SetEditLimit(CVelourView* edit, int32_t limit) {
    if (auto* field = dynamic_cast<CVelourEditView*>(edit)) field->SetLimit(limit);
}

}  // namespace

// All three button ids go to OnBtnClicked. The commands that HandleKeyDown posts for Space or
// Return arrive here as well.
VELOUR_BEGIN_MESSAGE_MAP(CVelourMessageBox, CVelourDialog)
    messageMap.AddCommandHandle(IDOK, &CVelourMessageBox::OnBtnClicked);
    messageMap.AddCommandHandle(IDYES, &CVelourMessageBox::OnBtnClicked);
    messageMap.AddCommandHandle(IDNO, &CVelourMessageBox::OnBtnClicked);
VELOUR_END_MESSAGE_MAP()

CVelourMessageBox::CVelourMessageBox(const std::wstring& text, const std::wstring& caption, UINT type)
    : CVelourDialog(L"MessageBox.xml"),
      m_strText(text),
      m_strCaption(caption.empty() ? VelourUI::GetAppName() : caption),
      m_nType(type) {}

CVelourMessageBox::~CVelourMessageBox() = default;

// These values are only read in OnInitDialog, so they must be set before the dialog initializes.
// OnBtnClicked later overwrites the check state with what the user chose.
void CVelourMessageBox::SetCheckBox(const std::wstring& checkText, int checkState) {
    m_strCheckText = checkText;
    m_nCheckState = checkState;
}

// button1 labels Yes in a Yes/No box and OK otherwise, and button2 labels No only. An empty string
// keeps the layout's own label and width.
void CVelourMessageBox::SetButtonText(const std::wstring& button1, const std::wstring& button2) {
    m_strButton1 = button1;
    m_strButton2 = button2;
}

// A nonzero showEdit shows the field only when no check box text is set, because OnInitDialog
// prefers the check box.
void CVelourMessageBox::SetEdit(const std::wstring& editText, const std::wstring& editTips, int showEdit,
                                int32_t editLimit) {
    m_strEditText = editText;
    m_strEditTips = editTips;
    m_nShowEdit = showEdit;
    m_nEditLimit = editLimit;
}

// When both values stay 0, HandleEndDialog posts no notification.
void CVelourMessageBox::SetNotify(UINT notifyId, int32_t notifyValue) {
    m_nNotifyId = notifyId;
    m_nNotifyValue = notifyValue;
}

void CVelourMessageBox::OnInitDialog() {
    CVelourDialog::OnInitDialog();
    SetTitleCaption(m_strCaption);

    CVelourView* ok = GetChildById(static_cast<int32_t>(IDOK));
    CVelourView* yes = GetChildById(static_cast<int32_t>(IDYES));
    CVelourView* no = GetChildById(static_cast<int32_t>(IDNO));
    // All three buttons must exist, or no button is set up or focused. Any type other than
    // MB_VELOUR_YESNO, the icon types included, uses OK alone.
    if (ok != nullptr && yes != nullptr && no != nullptr) {
        if (m_nType == MB_VELOUR_YESNO) {
            yes->SetState(ViewState::Normal);
            no->SetState(ViewState::Normal);
            if (!m_strButton1.empty()) SizeButtonForText(yes, m_strButton1);
            if (!m_strButton2.empty()) SizeButtonForText(no, m_strButton2);
        } else {
            ok->SetState(ViewState::Normal);
            if (!m_strButton1.empty()) SizeButtonForText(ok, m_strButton1);
        }
        // The keyboard starts on the default button (a field shown below
        // takes it instead).
        SetFocusView(m_nType == MB_VELOUR_YESNO ? yes : ok);
    }

    auto* text = dynamic_cast<CVelourTextView*>(GetChildById(ID_TEXT));
    // With an empty message the function stops here, so the check box and edit field are never
    // shown and the layout keeps its default height.
    if (text == nullptr || m_strText.empty()) return;

    // Example: a title height of 30 and a text 40 high give 250. A check box adds 42 for 292, and
    // an edit field adds 74 for 324.
    int32_t height = VelourUI::GetDialogTitleHeight() + 180;
    text->SetText(m_strText);
    CSize measured;
    text->GetLayoutSize(measured);
    height += measured.cy;
    // A single line is centred; the check box and edit branches below set it back to near
    // alignment.
    if (measured.cy <= 26) text->SetHorzAlignment(plat::StringAlignment::Center);

    // The text's distance from the dialog bottom. It starts at 120, where the check box or edit
    // field is placed, and grows by that control's height so the text sits above it.
    int32_t anchor = 120;
    auto* check = dynamic_cast<CVelourCheckBox*>(GetChildById(ID_CHECK));
    CVelourView* edit = GetChildById(ID_EDIT);
    if (check != nullptr && !m_strCheckText.empty()) {
        text->SetHorzAlignment(plat::StringAlignment::Near);
        check->SetChildText(ID_BUTTON_TEXT, m_strCheckText);
        check->SetChecked(m_nCheckState != 0 ? TRUE : FALSE);
        check->SetVisible(TRUE);
        check->SetLayoutAlignParentBottom(120);
        anchor += 42;
        height += 42;
    } else if (edit != nullptr && m_nShowEdit != 0) {
        text->SetHorzAlignment(plat::StringAlignment::Near);
        SetEditLimit(edit, m_nEditLimit);
        edit->SetText(m_strEditText);
        edit->SetTips(m_strEditTips);
        edit->SetVisible(TRUE);
        edit->SetLayoutAlignParentBottom(120);
        // What is typed goes to the field from the start, and replaces a
        // text given to start from.
        edit->SetFocus(TRUE);
        if (auto* field = dynamic_cast<CVelourEditView*>(edit); field && !m_strEditText.empty())
            field->SetSel(0, static_cast<int32_t>(field->GetText().size()));
        anchor += 74;
        height += 74;
    }
    text->SetLayoutAlignParentBottom(anchor);
    SetDefaultHeight(height);
}

// Returns the tab order: edit, check box, Yes, No, OK, keeping only views that are visible and
// enabled.
std::vector<CVelourView*> CVelourMessageBox::FocusStops() {
    std::vector<CVelourView*> stops;
    for (int32_t id : {ID_EDIT, ID_CHECK, static_cast<int32_t>(IDYES), static_cast<int32_t>(IDNO),
                       static_cast<int32_t>(IDOK)}) {
        CVelourView* view = GetChildById(id);
        if (view && view->IsVisible() && view->IsEnable()) stops.push_back(view);
    }
    return stops;
}

// Runs only when the base dialog leaves the key unhandled. Tab is always consumed when there are
// stops; Space or Return is consumed only on a focused check box or a button with a nonzero id.
void CVelourMessageBox::HandleKeyDown(UINT key, UINT repeat, UINT flags, BOOL& handled) {
    CVelourDialog::HandleKeyDown(key, repeat, flags, handled);
    if (handled) return;
    const std::vector<CVelourView*> stops = FocusStops();
    CVelourView* focus = GetFocusView();
    const auto at = std::find(stops.begin(), stops.end(), focus);
    auto* check = dynamic_cast<CVelourCheckBox*>(focus);
    auto* button = dynamic_cast<CVelourButton*>(focus);
    switch (key) {
    case VK_TAB: {
        if (stops.empty()) return;
        const size_t count = stops.size();
        size_t next = 0;
        // Focus outside the stops goes to the first stop, or to the last one with Shift.
        if (at == stops.end())
            next = CVelourUIHelper::IsShiftKeyDown() ? count - 1 : 0;
        else {
            const size_t index = static_cast<size_t>(at - stops.begin());
            // Wraps both ways. With 3 stops, Shift+Tab from index 0 gives (0+3-1)%3 = 2, and Tab
            // from index 2 gives 0.
            next = CVelourUIHelper::IsShiftKeyDown() ? (index + count - 1) % count : (index + 1) % count;
        }
        SetFocusView(stops[next]);
        if (stops[next]->IsHandleTabKeyDown()) stops[next]->HandleTabKeyDownSetFocus();
        handled = TRUE;
        return;
    }
    case VK_SPACE:
    case VK_RETURN:
        if (at == stops.end()) return;
        // The check box is tested first, so a focused check box is never treated as a button here.
        if (check) {
            if (key == VK_RETURN) return;  // Return keeps to the default button
            check->SetChecked(check->IsChecked() ? FALSE : TRUE);
            check->RedrawView(TRUE);
            handled = TRUE;
        } else if (button && button->GetId() != 0) {
            // Posting WM_COMMAND with the button's id routes the press through the message map to
            // OnBtnClicked, just as a click on the button would.
            PostMessageW(WM_COMMAND, static_cast<WPARAM>(static_cast<uint32_t>(button->GetId())),
                         reinterpret_cast<LPARAM>(button));
            handled = TRUE;
        }
        return;
    default:
        return;
    }
}

// The check state and edit text are copied before EndDialog so the caller can read them after the
// box closes. The command id becomes the end code.
void CVelourMessageBox::OnBtnClicked(UINT, WPARAM id, LPARAM) {
    if (auto* check = dynamic_cast<CVelourCheckBox*>(GetChildById(ID_CHECK))) m_nCheckState = check->IsChecked();
    if (CVelourView* edit = GetChildById(ID_EDIT)) m_strEditText = edit->GetText();
    EndDialog(static_cast<int>(id));
}

BOOL CVelourMessageBox::HandleEndDialog() {
    // The notify id goes in the high 16 bits and the end code in the low 16. Notify id 0x12 with
    // end code 6 posts 0x00120006. Both values are cleared so the message goes out once.
    if (m_nNotifyId != 0 || m_nNotifyValue != 0) {
        // The id keeps what fits above the button's word.
        const UINT word = (m_nNotifyId << 16) | (static_cast<UINT>(m_nPendingEndCode) & 0xFFFF);
        ::PostMessage(m_hParentWnd, WM_VELOUR_MESSAGE_BOX_END, static_cast<WPARAM>(word),
                      static_cast<LPARAM>(m_nNotifyValue));
        m_nNotifyId = 0;
        m_nNotifyValue = 0;
    }
    return CVelourDialog::HandleEndDialog();
}

// The box's frame (its Border) lies at the window's edge, around the shadow's
// margin: a see-through shadow there is cut out of the window on a screen
// without a compositor, and what lies beneath would show inside the frame.
void CVelourMessageBox::DrawBkgShadow(HDC hdc) { CPaintHelper::FillRect(hdc, GetRect(), L"ID_COLOR_WHITE"); }

// ---------------------------------------------------------------------------

CVelourMessageIcon::CVelourMessageIcon(CVelourView* parent) : CVelourImageView(parent) {}

CVelourMessageIcon::~CVelourMessageIcon() = default;

CVelourView* CVelourMessageIcon::Create(CVelourView* parent) { return new CVelourMessageIcon(parent); }

std::wstring CVelourMessageIcon::GetClassNameW() const { return L"CVelourMessageIcon"; }

// Any type not listed falls back to the information picture.
std::wstring CVelourMessageIcon::ImageForType(UINT type) {
    switch (type) {
    case MB_VELOUR_OK: return L"MessageBoxInformation.png";
    case MB_VELOUR_YESNO: return L"MessageBoxQuestion.png";
    case MB_VELOUR_ICONERROR: return L"MessageBoxError.png";
    case MB_VELOUR_ICONWARNING: return L"MessageBoxWarning.png";
    default: return L"MessageBoxInformation.png";
    }
}

// Draws nothing unless the owner is a CVelourMessageBox. An unknown type trips the assertion, yet
// ImageForType still maps it to a picture.
void CVelourMessageIcon::DrawForeground(HDC hdc) {
    auto* box = dynamic_cast<CVelourMessageBox*>(GetOwner());
    if (box == nullptr) return;
    const UINT type = box->GetType();
    VELOUR_ASSERT(type == MB_VELOUR_OK || type == MB_VELOUR_YESNO || type == MB_VELOUR_ICONERROR ||
                  type == MB_VELOUR_ICONWARNING || !"velourmessagebox: unknown box type");
    const CRect rect = GetRect();
    CPaintHelper::DrawImage(hdc, CRect(rect.left, rect.top, rect.left + kIconSize, rect.top + kIconSize),
                            ImageForType(type), 0, FALSE, TRUE);
}

}  // namespace UI
