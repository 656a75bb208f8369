/*
 * Shows a velour picker: a list row type that paints one velour, and a dialog holding a user list
 * and a built-in list of such rows. Rows post their clicks to the owning dialog. The dialog checks
 * the row, asks the velour manager to switch, and then calls ChangeVelour. Import, export, delete
 * and make-from-image all go through the manager, and only then is the user list brought into
 * line. The open dialog is kept in a static pointer that its constructor sets and its destructor
 * clears. ShowVelourManagerDialog and ImportVelour read that pointer, so ImportVelour also works
 * when no dialog is open.
 */
#include "velourui/VelourManagerDialog.h"

#include <list>
#include <memory>
#include <vector>

#include "plat/debug.h"
#include "plat/image.h"
#include "velourui/AutoRun.h"
#include "velourui/PaintHelper.h"
#include "velourui/StringHelper.h"
#include "velourui/VelourCheckBox.h"
#include "velourui/VelourFactory.h"
#include "velourui/VelourFileDialog.h"
#include "velourui/VelourListView.h"
#include "velourui/VelourMakeDialog.h"
#include "velourui/VelourPackage.h"
#include "velourui/VelourSlider.h"
#include "velourui/VelourUI.h"
#include "velourui/VelourUIHelper.h"
#include "velourui/XMLNode.h"

namespace UI {

namespace {
// Registering during static initialisation lets layout XML create rows by the class name
// "CVelourItem".
void Register() { CVelourFactory::GetInstance()->Register("CVelourItem", &CVelourItem::Create); }
const CAutoRun s_register(&Register);

// The destructor clears this only when it still points at the object being destroyed.
CVelourManagerDialog* s_pInstance = nullptr;

// The colour dialog starts on the given colour and shows its full form.
constexpr DWORD kColorRgbInit = 0x1;
constexpr DWORD kColorFullOpen = 0x2;

// "皮肤文件(*.vlsk)" and "*.vlsk" as a filter list; the dialogs keep a
// pointer to it while they run.
wchar_t* VelourFileFilter() {
    // Static, so the pointer returned stays valid while the file dialogs use it. The separators
    // are appended as separate characters because a wide literal would end at its first embedded
    // null. The single nulls split the display text from the pattern, and the final double null
    // ends the list.
    static std::wstring filter = std::wstring(L"\u76AE\u80A4\u6587\u4EF6(*.vlsk)") + L'\0' + L"*.vlsk" + L'\0' + L'\0';
    return filter.data();
}

// The list's first row showing that velour, or null.
CVelourItem* FindRow(CVelourListView* list, const std::wstring& name) {
    // A null list yields null, so callers can pass a list that GetChildById did not find.
    if (list == nullptr) return nullptr;
    for (CVelourView* child : list->GetAllChild()) {
        // Children that are not CVelourItem rows are skipped, not treated as a mismatch.
        auto* row = dynamic_cast<CVelourItem*>(child);
        if (row != nullptr && row->GetVelourName() == name) return row;
    }
    return nullptr;
}
}  // namespace

// ---- Row ----

CVelourItem::CVelourItem(CVelourView* parent) : CVelourListItem(parent) { SetMenu(L"VelourMenu.xml"); }

CVelourView* CVelourItem::Create(CVelourView* parent) { return new CVelourItem(parent); }

std::wstring CVelourItem::GetClassNameW() const { return L"CVelourItem"; }

// Only rows named through the XML "Velour" attribute get m_nBuiltIn set here. OnUpdateVelourMenu
// reads that flag to disable export and delete. The base class runs afterwards on the same node.
void CVelourItem::InitAttribute(const CXMLNode& node) {
    std::wstring value;
    if (node.GetAttribute(L"Velour", value)) {
        m_strVelourName = value;
        m_nBuiltIn = 1;
    }
    CVelourListItem::InitAttribute(node);
}

// The click is posted rather than handled directly, so the dialog checks the row after the current
// mouse message has finished. The row pointer travels in lParam and is recovered with
// CVelourView::FromParam.
void CVelourItem::HandleLButtonDown(const CPoint&, BOOL& handled) {
    handled = TRUE;
    if (CVelourDialog* owner = GetOwner())
        owner->PostMessageW(WM_COMMAND, CVelourManagerDialog::ID_VELOUR_ITEM, reinterpret_cast<LPARAM>(this));
}

// The menu opens at the current screen cursor position, not at the client point passed in. The
// handled flag is set only once a menu has actually been popped up.
void CVelourItem::HandleRButtonUp(const CPoint&, BOOL& handled) {
    const std::wstring menu = GetMenu();
    CVelourDialog* owner = GetOwner();
    if (menu.empty() || owner == nullptr) return;
    POINT cursor{};
    ::GetCursorPos(&cursor);
    owner->PopupMenu(menu, CPoint(cursor), CSize(0, 0), this, PopupDirection::None);
    handled = TRUE;
}

void CVelourItem::DrawForeground(HDC hdc) {
    const CRect r = GetRect();
    // An empty name marks the custom-colour tile; choosing it opens a colour chooser in
    // OnListCheckChange.
    if (m_strVelourName.empty()) {
        CPaintHelper::DrawImage(hdc, r, L"Color.png", 0);
    } else {
        CVelourManager* manager = CVelourManager::GetInstance();
        const CVelour velour = manager->FindVelour(m_strVelourName);
        CPaintHelper::FillRect(hdc, r, velour.Color, 0, 0);
        // Read on every paint: the lists are short and a thumbnail may be
        // replaced on disk.
        const std::wstring folder = manager->GetVelourFolder(velour.Name);
        std::unique_ptr<plat::Image> thumb =
            folder.empty() || velour.Name.empty() ? nullptr : plat::Image::FromFile(folder + L"thumb.png");
        // A thumbnail that is missing or fails to decode leaves just the colour fill.
        if (thumb && thumb->GetLastStatus() == plat::Status::Ok) CPaintHelper::DrawImage(hdc, r, thumb.get(), 0);
    }
    // Checked rows, and rows in any state other than Normal, get a two-pixel frame: the outer rect
    // plus a second rect inset by one pixel on every side.
    if (IsChecked() || GetState() != ViewState::Normal) {
        CPaintHelper::DrawRect(hdc, r, L"ID_COLOR_BORDER", 0, 0);
        CRect inner = r;
        inner.InflateRect(-1, -1, -1, -1);
        CPaintHelper::DrawRect(hdc, inner, L"ID_COLOR_BORDER", 0, 0);
    }
    // The base foreground is drawn last, so it lands on top of the fill, thumbnail and frame.
    CVelourView::DrawForeground(hdc);
}

// ---- Dialog ----

VELOUR_BEGIN_MESSAGE_MAP(CVelourManagerDialog, CVelourDialog)
    messageMap.AddHandle(WM_VELOUR_SLIDER_POS_CHANGE, &CVelourManagerDialog::OnSliderPosChange);
    messageMap.AddHandle(WM_VELOUR_LIST_CHECK_CHANGE, &CVelourManagerDialog::OnListCheckChange);
    // Rows post this command with themselves as lParam from HandleLButtonDown.
    messageMap.AddCommandHandle(ID_VELOUR_ITEM, &CVelourManagerDialog::OnBtnClickedVelourItem);
    messageMap.AddCommandHandle(ID_EXPORT, &CVelourManagerDialog::OnExportVelour);
    messageMap.AddCommandHandle(ID_DELETE, &CVelourManagerDialog::OnDeleteVelour);
    messageMap.AddCommandHandle(static_cast<UINT>(ID_MAKE), &CVelourManagerDialog::OnBtnClickedMakeVelour);
    messageMap.AddCommandHandle(static_cast<UINT>(ID_AREO), &CVelourManagerDialog::OnBtnClickedAreo);
    messageMap.AddCommandHandle(static_cast<UINT>(ID_IMPORT), &CVelourManagerDialog::OnBtnClickedImport);
    messageMap.AddCommandHandle(static_cast<UINT>(ID_MORE), &CVelourManagerDialog::OnBtnClickedMoreVelour);
    // One update handler gates both the export entry and the delete entry of the row menu.
    messageMap.AddUpdateCommandUIHandle(ID_EXPORT, &CVelourManagerDialog::OnUpdateVelourMenu);
    messageMap.AddUpdateCommandUIHandle(ID_DELETE, &CVelourManagerDialog::OnUpdateVelourMenu);
VELOUR_END_MESSAGE_MAP()

CVelourManagerDialog::CVelourManagerDialog() : CVelourDialog(L"VelourManagerDialog.xml") { s_pInstance = this; }

CVelourManagerDialog::~CVelourManagerDialog() {
    if (s_pInstance == this) s_pInstance = nullptr;
}

CVelourManagerDialog* CVelourManagerDialog::GetInstance() { return s_pInstance; }

// A second call brings the dialog that is already open to the front instead of making another.
// When Create fails the object is deleted here, and the static pointer clears itself through the
// destructor.
void ShowVelourManagerDialog(HWND owner) {
    if (CVelourManagerDialog* open = CVelourManagerDialog::GetInstance()) {
        CVelourUIHelper::SetForegroundWindow(open->GetHWND());
        return;
    }
    auto* dialog = new CVelourManagerDialog();
    if (!dialog->Create(owner, WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) {
        delete dialog;
        return;
    }
    dialog->ShowWindow(SW_SHOW);
}

void CVelourManagerDialog::OnInitDialog() {
    CVelourDialog::OnInitDialog();
    CVelourManager* manager = CVelourManager::GetInstance();
    auto* windowAlpha = dynamic_cast<CVelourSlider*>(GetChildById(ID_WINDOW_ALPHA));
    auto* whiteAlpha = dynamic_cast<CVelourSlider*>(GetChildById(ID_WHITE_ALPHA));
    // The sliders show 255 minus the stored alpha, so a stored alpha of 200 puts the slider at 55
    // and slider 0 means fully opaque.
    if (windowAlpha != nullptr) windowAlpha->SetPos(255 - manager->GetWindowAlpha());
    if (whiteAlpha != nullptr) whiteAlpha->SetPos(255 - manager->GetWhiteBkgAlpha());
    m_pAreoCheck = dynamic_cast<CVelourCheckBox*>(GetChildById(ID_AREO));
    if (m_pAreoCheck != nullptr && manager->IsOpenAreo()) m_pAreoCheck->SetChecked(TRUE);
    // The Aero box and the white-background slider are hidden only when all three controls were
    // found.
    if (windowAlpha != nullptr && whiteAlpha != nullptr && m_pAreoCheck != nullptr) {
        if (!CVelourUIHelper::IsWindows7()) m_pAreoCheck->SetState(ViewState::Hidden);
        if (!VelourUI::IsAllowFullTransparentVelour()) whiteAlpha->SetState(ViewState::Hidden);
    }
    const std::wstring current = manager->GetCurVelour();
    m_pUserList = dynamic_cast<CVelourListView*>(GetChildById(ID_USER_LIST));
    m_pBuiltInList = dynamic_cast<CVelourListView*>(GetChildById(ID_BUILT_IN_LIST));
    if (m_pUserList != nullptr) {
        for (const CVelour& velour : manager->GetUserVelours()) {
            auto* row = new CVelourItem(m_pUserList);
            row->SetVelourName(velour.Name);
        }
        m_pUserList->ResetScrollInfo();
        // The current velour is looked for in the user list first. The return means the built-in
        // list is searched only when no user row matches.
        if (CVelourItem* row = FindRow(m_pUserList, current)) {
            m_pUserList->SetChecked(row);
            return;
        }
    }
    if (CVelourItem* row = FindRow(m_pBuiltInList, current)) m_pBuiltInList->SetChecked(row);
}

// Shows a message box with only the looked-up text. The check state and edit fields it can return
// are discarded. A null dialog shows nothing.
void CVelourManagerDialog::Message(CVelourDialog* dialog, const std::wstring& id) {
    if (dialog == nullptr) return;
    int checkState = 0;
    std::wstring editText;
    std::wstring editTips;
    dialog->MsgBox(VelourUI::GetString(id), L"", 0, L"", L"", L"", checkState, editText, editTips, 0, 0);
}

LRESULT CVelourManagerDialog::OnSliderPosChange(WPARAM id, LPARAM source) {
    auto* slider = dynamic_cast<CVelourSlider*>(CVelourView::FromParam(source));
    if (slider == nullptr) return 1;
    CVelourManager* manager = CVelourManager::GetInstance();
    // This inverts the mapping used in OnInitDialog: slider position 55 gives an alpha of 200.
    const BYTE alpha = static_cast<BYTE>(255 - slider->GetPos());
    if (static_cast<int32_t>(id) == ID_WINDOW_ALPHA) {
        manager->SetWindowAlpha(alpha);
    } else if (static_cast<int32_t>(id) == ID_WHITE_ALPHA) {
        manager->SetWhiteBkgAlpha(alpha);
    } else {
        VELOUR_ASSERT(!"velourmanagerdialog: a slider of no known id");
        return 1;
    }
    ChangeVelour();
    return 1;
}

LRESULT CVelourManagerDialog::OnListCheckChange(WPARAM, LPARAM source) {
    auto* list = dynamic_cast<CVelourListView*>(CVelourView::FromParam(source));
    if (list == nullptr) return 1;
    auto* row = dynamic_cast<CVelourItem*>(list->GetChecked());
    if (row == nullptr) return 1;
    CVelourManager* manager = CVelourManager::GetInstance();
    std::wstring name = row->GetVelourName();
    // Re-checking the row of the current velour does nothing, so the colour tile does not reopen
    // the chooser for the active colour.
    if (name == manager->GetCurVelour()) return 1;
    if (name.empty()) {
        plat::Color color = manager->GetThemeColor();
        // The chooser starts on the theme colour. Cancelling returns without any switch, and a
        // chosen colour becomes the velour name in string form.
        if (!CVelourUIHelper::ChooseColor(m_hWnd, color, kColorRgbInit | kColorFullOpen)) return 1;
        name = CStringHelper::ColorToString(color);
    }
    manager->SwitchVelour(name, TRUE);
    ChangeVelour();
    return 1;
}

void CVelourManagerDialog::OnBtnClickedVelourItem(UINT, WPARAM, LPARAM source) {
    auto* row = dynamic_cast<CVelourItem*>(CVelourView::FromParam(source));
    if (row == nullptr) return;
    // The clicked row is checked in its own list and the other list is cleared, so at most one row
    // across both lists shows as checked.
    auto* list = dynamic_cast<CVelourListView*>(row->GetParent());
    if (list != nullptr) {
        list->SetChecked(row);
        list->RedrawView(FALSE);
    }
    if (list != m_pUserList && m_pUserList != nullptr) {
        m_pUserList->SetChecked(nullptr);
        m_pUserList->RedrawView(FALSE);
    }
    if (list != m_pBuiltInList && m_pBuiltInList != nullptr) {
        m_pBuiltInList->SetChecked(nullptr);
        m_pBuiltInList->RedrawView(FALSE);
    }
}

void CVelourManagerDialog::OnBtnClickedAreo(UINT, WPARAM, LPARAM) {
    if (m_pAreoCheck == nullptr) return;
    CVelourManager::GetInstance()->SetOpenAreo(m_pAreoCheck->IsChecked());
    ChangeVelour();
}

void CVelourManagerDialog::OnBtnClickedMoreVelour(UINT, WPARAM, LPARAM) {
    VelourUI::OpenURL(VelourUI::GetMoreVelourURL());
}

void CVelourManagerDialog::OnUpdateVelourMenu(CVelourView* item) {
    // The row is the view the context menu was opened for. Export and delete stay enabled only for
    // rows not marked built-in.
    auto* row = dynamic_cast<CVelourItem*>(GetMenuPopupView());
    if (row == nullptr || item == nullptr) return;
    item->SetEnable(row->IsBuiltIn() == 0 ? TRUE : FALSE);
}

BOOL CVelourManagerDialog::AddVelourItem(const CVelour& velour) {
    CVelourManager* manager = CVelourManager::GetInstance();
    // The manager is updated before the list is checked. Without a user list the velour is still
    // added and switched to, but FALSE is returned and ChangeVelour is not called.
    manager->AddUserVelour(velour, TRUE);
    manager->SwitchVelour(velour.Name, TRUE);
    if (m_pUserList == nullptr) return FALSE;
    auto* row = new CVelourItem(m_pUserList);
    row->SetVelourName(velour.Name);
    m_pUserList->SetChecked(row);
    // The new row is appended last, so the list is scrolled to the bottom to show it.
    m_pUserList->ResetScrollInfo();
    m_pUserList->ScrollBottom();
    ChangeVelour();
    return TRUE;
}

void CVelourManagerDialog::OnBtnClickedImport(UINT, WPARAM, LPARAM) {
    CVelourFileDialog dialog(L"IDS_SEL_VELOUR_PACKAGE", VelourFileFilter(), 1, 0);
    // The import goes ahead only when the dialog returned 1 and exactly one file was chosen.
    if (dialog.DoModal(m_hWnd) != 1 || dialog.GetFile().size() != 1) return;
    ImportVelour(this, dialog.GetFile().front());
}

void CVelourManagerDialog::ImportVelour(CVelourDialog* dialog, const std::wstring& path) {
    CVelourManager* manager = CVelourManager::GetInstance();
    CVelour velour;
    std::wstring displayName;
    int32_t x = 0, y = 0;
    uint32_t color = 0;
    // The package is read into the user velour folder and yields a name, a start point and a
    // packed colour. A failed read stops with the failure message before the manager changes.
    if (!VelourPackage_Read(path, manager->GetUserVelourDir(), displayName, velour.Name, x, y, color)) {
        Message(dialog, L"IDS_IMPORT_VELOUR_FAIL");
        return;
    }
    velour.Start = CPoint(x, y);
    velour.Color = plat::Color(static_cast<plat::ARGB>(color));
    // There are three outcomes. A new velour is added and shown as a row when the dialog is open,
    // or just switched to when it is not. An existing velour is switched to anyway, and the
    // "exists" message is shown.
    if (manager->AddUserVelour(velour, TRUE)) {
        if (CVelourManagerDialog* open = GetInstance()) {
            open->AddVelourItem(velour);
        } else {
            manager->SwitchVelour(velour.Name, TRUE);
            ChangeVelour();
        }
        Message(dialog, L"IDS_IMPORT_VELOUR_SUCCESS");
        return;
    }
    manager->SwitchVelour(velour.Name, TRUE);
    ChangeVelour();
    Message(dialog, L"IDS_IMPORT_VELOUR_EXIST");
}

void CVelourManagerDialog::OnBtnClickedMakeVelour(UINT, WPARAM, LPARAM) {
    std::vector<std::wstring> files;
    CVelourUIHelper::OpenImageFileDialog(L"IDS_OPEN", 1, m_hWnd, files);
    if (files.empty() || m_pUserList == nullptr) return;
    // The image is validated here, so the maker dialog never receives a picture that failed to
    // load.
    std::unique_ptr<plat::Image> picture = plat::Image::FromFile(files.front());
    if (!picture || picture->GetLastStatus() != plat::Status::Ok) {
        Message(this, L"IDS_IMAGE_INVALID");
        return;
    }
    CVelour made;
    {
        // The maker only borrows the picture, which is declared earlier and so outlives it. The
        // inner block destroys the maker before the row is added.
        CVelourMakeDialog maker(picture.get());
        if (maker.DoModal(m_hWnd) != static_cast<int>(IDOK)) return;
        made = maker.GetVelour();
    }
    AddVelourItem(made);
    Message(this, L"IDS_ADD_VELOUR_SUCCESS");
}

void CVelourManagerDialog::OnExportVelour(UINT, WPARAM, LPARAM source) {
    auto* row = dynamic_cast<CVelourItem*>(CVelourView::FromParam(source));
    if (row == nullptr) return;
    const std::wstring name = row->GetVelourName();
    // The save dialog is offered the velour name plus ".vlsk" as the default file name.
    CVelourSaveAsDialog save(name + L".vlsk", VelourFileFilter());
    if (save.DoModal(m_hWnd) != 1) return;
    std::wstring path = save.GetFile();
    if (path.empty()) return;
    CVelourUIHelper::MakeUniqueFileName(path);
    CVelourManager* manager = CVelourManager::GetInstance();
    const CVelour velour = manager->FindVelour(name);
    const std::wstring folder = manager->GetVelourFolder(velour.Name);
    // The write is attempted only when both a folder and a name were found. Otherwise evaluation
    // stops early and the failure message is shown.
    const BOOL written = !folder.empty() && !velour.Name.empty() &&
                         VelourPackage_Write(path, L"", folder + L"thumb.png", folder + L"theme.png", velour.Name,
                                             velour.Start.x, velour.Start.y, velour.Color.GetValue());
    Message(this, written ? L"IDS_EXPORT_VELOUR_SUCCESS" : L"IDS_EXPORT_VELOUR_FAIL");
}

void CVelourManagerDialog::OnDeleteVelour(UINT, WPARAM, LPARAM source) {
    auto* row = dynamic_cast<CVelourItem*>(CVelourView::FromParam(source));
    if (row == nullptr) return;
    // The manager forgets the velour even when the row does not belong to the user list. The list
    // itself is only trimmed for its own rows.
    CVelourManager::GetInstance()->RemoveUserVelour(row->GetVelourName(), TRUE);
    if (m_pUserList == nullptr) return;
    if (row->GetParent() == m_pUserList) m_pUserList->DeleteChild(row);
    m_pUserList->ResetScrollInfo();
    // After a delete the first remaining row becomes the checked one.
    m_pUserList->SetChecked(dynamic_cast<CVelourListItem*>(m_pUserList->GetChildByIndex(0)));
    m_pUserList->RedrawView(FALSE);
}

}  // namespace UI
