// The combo box, its arrow and its drop-down popup.
#include "velourui/VelourComboBox.h"

#include "plat/debug.h"
#include "plat/user.h"
#include "velourui/AutoRun.h"
#include "velourui/BuildHelper.h"
#include "velourui/ListEditAccess.h"
#include "velourui/PaintHelper.h"
#include "velourui/StringHelper.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourFactory.h"
#include "velourui/VelourUI.h"
#include "velourui/XMLNode.h"

#include <algorithm>

namespace UI {

namespace {
void Register() {
    CVelourFactory* factory = CVelourFactory::GetInstance();
    factory->Register("CVelourComboBox", &CVelourComboBox::Create);
    factory->Register("CVelourComboBoxTextView", &CVelourComboBoxTextView::Create);
    factory->Register("CVelourComboArrow", &CVelourComboArrow::Create);
    factory->Register("CVelourComboList", &CVelourComboList::Create);
    factory->Register("CVelourComboItem", &CVelourComboItem::Create);
    factory->Register("CVelourComboTextView", &CVelourComboTextView::Create);
}
const CAutoRun s_register(&Register);

// The one open popup shared by all combo boxes. The popup's constructor sets it, and its
// destructor clears it only if it still points to that popup. While it is set, arrows open nothing
// and every combo box passes its key presses to it.
CVelourComboBar* s_pOpenBar = nullptr;

// The access object is fetched on every call, so a replacement installed through
// CListEditAccess::Set takes effect at once.
CListEditAccess* Edit() { return CListEditAccess::Get(); }
}  // namespace

// ===========================================================================
// Combo box

CVelourComboBox::CVelourComboBox(CVelourView* parent) : CVelourRelativeLayout(parent) { SetRedrawAllChild(TRUE); }

CVelourView* CVelourComboBox::Create(CVelourView* parent) { return new CVelourComboBox(parent); }

std::wstring CVelourComboBox::GetClassNameW() const { return L"CVelourComboBox"; }

CVelourView* CVelourComboBox::GetEditPart() const {
    // The edit part is found by VELOUR_COMBO_EDIT_ID through the base view's lookup. GetArrow, by
    // contrast, checks only the direct children in m_listChild.
    return const_cast<CVelourComboBox*>(this)->CVelourView::GetChildById(VELOUR_COMBO_EDIT_ID);
}

// The result is null when the edit part is missing or is not an edit view.
CVelourEditView* CVelourComboBox::GetEditView() const { return Edit()->AsEditView(GetEditPart()); }

CVelourView* CVelourComboBox::GetArrow() const {
    for (CVelourView* child : m_listChild)
        if (child->GetId() == VELOUR_COMBO_ARROW_ID) return child;
    return nullptr;
}

void CVelourComboBox::InitAttribute(const CXMLNode& node) {
    CVelourRelativeLayout::InitAttribute(node);
    // Attributes may be read before the edit child exists. In that case the node is copied and
    // applied in HandleBuildFinish, and the CurSel index waits in m_pendingCurSel.
    CVelourView* edit = GetEditPart();
    if (edit != nullptr)
        InitEditPart(edit, node);
    else
        m_pendingEditNode = std::make_shared<CXMLNode>(node);
    std::wstring value;
    if (node.GetAttribute(L"OptionText", value)) {
        std::vector<std::wstring> items;
        // OptionText is a comma-separated list, and each entry passes through VelourUI::GetString
        // before it is added. CurSel defaults to 0 when it is absent and is read only if
        // OptionText is present.
        CStringHelper::Split(value, L",", items);
        for (const std::wstring& item : items) AddContent(VelourUI::GetString(item));
        std::wstring cur;
        const int32_t index = node.GetAttribute(L"CurSel", cur) ? CStringHelper::StringToLong(cur) : 0;
        if (edit != nullptr)
            SetCurSel(index);
        else
            m_pendingCurSel = index;
    }
    if (node.GetAttribute(L"ListMaxHeight", value)) SetListMaxHeight(CStringHelper::StringToLong(value));
    if (node.GetAttribute(L"DefaultText", value)) SetDefaultText(VelourUI::GetString(value));
}

void CVelourComboBox::InitEditPart(CVelourView* edit, const CXMLNode& node) {
    Edit()->InitEditAttribute(edit, node);
    Edit()->SetHandleMouseWheel(edit, FALSE);
    std::wstring value;
    if (node.GetAttribute(L"Tips", value)) {
        Edit()->SetTips(edit, VelourUI::GetString(value));
        // Once the edit part takes the tips, the box's own tips are set empty, so the tips live on
        // the edit part only.
        SetTips(L"");
    }
}

void CVelourComboBox::HandleBuildFinish() {
    CVelourRelativeLayout::HandleBuildFinish();
    if (CVelourView* edit = GetEditPart()) {
        if (m_pendingEditNode != nullptr) InitEditPart(edit, *m_pendingEditNode);
        // Wheel handling is switched off again here even when no node was pending, so an edit part
        // that is built later is covered too.
        Edit()->SetHandleMouseWheel(edit, FALSE);
    }
    m_pendingEditNode.reset();
    // -2 means nothing is pending. Any other value, -1 included, is applied once and then reset.
    if (m_pendingCurSel != -2 && GetEditPart() != nullptr) {
        // Shown as if the edit part had been there when CurSel was read:
        // without the default text, which comes after CurSel.
        const std::wstring keep = m_defaultText;
        m_defaultText.clear();
        SetCurSel(m_pendingCurSel);
        m_defaultText = keep;
        m_pendingCurSel = -2;
    }
}

int32_t CVelourComboBox::AddContent(const std::wstring& text) {
    // The returned index is the new option's position. Duplicates are accepted.
    m_options.push_back(text);
    return static_cast<int32_t>(m_options.size()) - 1;
}

void CVelourComboBox::ResetContent() { m_options.clear(); }

const std::vector<std::wstring>& CVelourComboBox::GetContent() const { return m_options; }

int32_t CVelourComboBox::GetCurSel() const {
    CVelourView* edit = GetEditPart();
    if (edit == nullptr) return -1;
    const std::wstring text = Edit()->GetText(edit);
    auto it = std::find(m_options.begin(), m_options.end(), text);
    // The selection is never stored. It is found by matching the edit part's text against the
    // options, so the first of two equal options wins, and text that matches no option gives -1.
    return it == m_options.end() ? -1 : static_cast<int32_t>(it - m_options.begin());
}

void CVelourComboBox::SetCurSel(int32_t index) {
    CVelourView* edit = GetEditPart();
    if (edit == nullptr) return;
    std::wstring text;
    if (index >= 0 && static_cast<size_t>(index) < m_options.size()) text = m_options[static_cast<size_t>(index)];
    // An index outside the options, or an empty option, shows the default text instead. Example:
    // with 3 options, SetCurSel(5) shows m_defaultText, and GetCurSel then gives -1 unless that
    // text is also an option.
    if (text.empty()) text = m_defaultText;
    Edit()->SetText(edit, text);
    // Scrolling back to the start makes long text show from its beginning.
    Edit()->ShowTextStart(edit);
    edit->RedrawView(FALSE);
}

std::wstring CVelourComboBox::GetText() const {
    CVelourView* edit = GetEditPart();
    return edit != nullptr ? Edit()->GetText(edit) : std::wstring();
}

void CVelourComboBox::SetText(const std::wstring& text) {
    if (CVelourView* edit = GetEditPart()) Edit()->SetText(edit, text);
}

void CVelourComboBox::SetEnable(BOOL enable) {
    CVelourView* edit = GetEditPart();
    CVelourDialog* owner = GetOwner();
    // Focus is dropped only when the edit part holds it, so a disabled box is not left holding the
    // keyboard.
    if (!enable && edit != nullptr && owner != nullptr && owner->GetFocusView() == edit) owner->SetFocusView(nullptr);
    // The arrow draws by its own state: greyed with the list.
    if (CVelourView* arrow = GetArrow()) arrow->SetEnable(enable);
    CVelourRelativeLayout::SetEnable(enable);
}

void CVelourComboBox::HandleSetFocus() {
    CVelourView* edit = GetEditPart();
    CVelourDialog* owner = GetOwner();
    // Focus given to the box is passed on to its edit part.
    if (edit != nullptr && owner != nullptr) owner->SetFocusView(edit);
}

void CVelourComboBox::HandleSetCursor(const CPoint& point, BOOL& handled) {
    CVelourView* edit = GetEditPart();
    // The base cursor handling runs only when there is an editable edit part. A read-only or
    // missing part leaves handled as it is.
    if (edit != nullptr && !Edit()->IsReadOnly(edit)) CVelourRelativeLayout::HandleSetCursor(point, handled);
}

void CVelourComboBox::HandleMouseEnter() {
    SetState(ViewState::Hot);
    RedrawView(FALSE);
    CVelourRelativeLayout::HandleMouseEnter();
}

void CVelourComboBox::HandleMouseLeave() {
    // A hidden box keeps its Hidden state on mouse leave instead of turning Normal.
    if (GetState() != ViewState::Hidden) {
        SetState(ViewState::Normal);
        RedrawView(FALSE);
    }
    CVelourRelativeLayout::HandleMouseLeave();
}

void CVelourComboBox::HandleLButtonDown(const CPoint& point, BOOL& handled) {
    handled = TRUE;
    CVelourView* edit = GetEditPart();
    CVelourView* arrow = GetArrow();
    // With a read-only edit part and an arrow, a press anywhere on the box acts as a press on the
    // arrow, which opens the popup. Otherwise the relative layout's own handler takes the press.
    if (edit != nullptr && arrow != nullptr && Edit()->IsReadOnly(edit))
        arrow->HandleLButtonDown(point, handled);
    else
        CVelourRelativeLayout::HandleLButtonDown(point, handled);
    // The handlers above may have removed this view, so liveness is checked before any member is
    // used, and the edit part is fetched again.
    if (!IsLiveView(this)) return;
    CVelourDialog* owner = GetOwner();
    edit = GetEditPart();
    if (owner != nullptr && edit != nullptr) owner->SetFocusView(edit);
}

void CVelourComboBox::HandleKeyDown(UINT ch, UINT repeat, UINT flags, BOOL& handled) {
    // While any popup is open, key presses on any combo box go to that popup, even when another
    // box opened it.
    if (s_pOpenBar != nullptr) {
        s_pOpenBar->HandleKeyDown(ch, repeat, flags, handled);
        return;
    }
    CVelourRelativeLayout::HandleKeyDown(ch, repeat, flags, handled);
}

void CVelourComboBox::DrawForeground(HDC hdc) {
    DrawComboBkg(hdc);
    CVelourView::DrawForeground(hdc);
}

void CVelourComboBox::DrawComboBkg(HDC hdc) {
    CVelourView* edit = GetEditPart();
    if (edit == nullptr || GetImage().empty()) return;
    CVelourDialog* owner = GetOwner();
    CVelourView* focus = owner != nullptr ? owner->GetFocusView() : nullptr;
    // The image frame is the view state as a number by default. It becomes 2 when the edit part or
    // the box has focus, else 1 when either one is hot; focus wins over hover.
    int32_t frame = static_cast<int32_t>(GetState());
    if (focus != nullptr && (focus == edit || focus == this))
        frame = 2;
    else if (GetState() == ViewState::Hot || edit->GetState() == ViewState::Hot)
        frame = 1;
    CPaintHelper::DrawImage(hdc, GetRect(), GetImage(), frame, FALSE);
}

void CVelourComboBox::InitComboList(CVelourListView* list) {
    if (list == nullptr) return;
    const int32_t height = VelourUI::GetMenuItemHeight();
    for (size_t i = 0; i < m_options.size(); ++i) {
        // Each row is created with the list as its parent. Its id is the option's index, which
        // SelectItem and OnItemCommand later use as the selection index.
        auto* row = new CVelourComboItem(list);
        row->SetId(static_cast<int32_t>(i));
        row->SetLayout(L"ComboBoxItem.xml");
        row->SetLayoutHeight(height);
        row->SetChildText(VELOUR_COMBO_ITEM_TEXT_ID, m_options[i]);
    }
}

void CVelourComboBox::DestroyComboBar() {
    // The popup is closed by posting WM_CLOSE, so it closes later. s_pOpenBar stays set until the
    // popup is destroyed.
    if (s_pOpenBar != nullptr) s_pOpenBar->PostMessageW(WM_CLOSE, 0, 0);
}

// ===========================================================================
// Text variant

CVelourComboBoxTextView::CVelourComboBoxTextView(CVelourView* parent) : CVelourComboBox(parent) {}

CVelourView* CVelourComboBoxTextView::Create(CVelourView* parent) { return new CVelourComboBoxTextView(parent); }

std::wstring CVelourComboBoxTextView::GetClassNameW() const { return L"CVelourComboBoxTextView"; }

// Outside edit mode the arrow is hidden, and both presses and background drawing fall back to the
// plain relative layout, so the box shows as text only.
void CVelourComboBoxTextView::SetEditMode(BOOL edit) {
    m_editMode = edit;
    if (CVelourView* part = GetEditPart()) Edit()->SetEditMode(part, edit);
    if (CVelourView* arrow = GetArrow()) arrow->SetState(edit ? ViewState::Normal : ViewState::Hidden);
}

void CVelourComboBoxTextView::HandleBuildFinish() {
    CVelourComboBox::HandleBuildFinish();
    // Every text variant leaves the build out of edit mode.
    SetEditMode(FALSE);
}

void CVelourComboBoxTextView::HandleLButtonDown(const CPoint& point, BOOL& handled) {
    if (m_editMode)
        CVelourComboBox::HandleLButtonDown(point, handled);
    else
        CVelourRelativeLayout::HandleLButtonDown(point, handled);
}

void CVelourComboBoxTextView::DrawComboBkg(HDC hdc) {
    if (m_editMode) CVelourComboBox::DrawComboBkg(hdc);
}

// ===========================================================================
// Arrow

CVelourComboArrow::CVelourComboArrow(CVelourView* parent) : CVelourButton(parent) {}

CVelourView* CVelourComboArrow::Create(CVelourView* parent) { return new CVelourComboArrow(parent); }

std::wstring CVelourComboArrow::GetClassNameW() const { return L"CVelourComboArrow"; }

void CVelourComboArrow::HandleLButtonDown(const CPoint&, BOOL& handled) {
    handled = TRUE;
    // The popup is opened before the arrow turns Pressed. OpenComboBar does nothing while a popup
    // is open or when the box has no options.
    OpenComboBar();
    SetState(ViewState::Pressed);
    RedrawView(FALSE);
}

void CVelourComboArrow::OpenComboBar() {
    if (s_pOpenBar != nullptr) return;
    // The arrow opens a popup only when its direct parent is a combo box.
    auto* box = dynamic_cast<CVelourComboBox*>(GetParent());
    if (box == nullptr || box->GetContent().empty()) return;
    CVelourDialog* owner = box->GetOwner();
    auto* bar = new CVelourComboBar(box);
    // The popup's window belongs to the owner dialog's window. If creation fails, the popup is
    // deleted at once, and its destructor clears the s_pOpenBar that its constructor set.
    if (!bar->Create(owner != nullptr ? owner->GetHWND() : HWND(), WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) {
        delete bar;
        return;
    }
    bar->ShowComboBar();
}

// ===========================================================================
// Popup

VELOUR_BEGIN_MESSAGE_MAP(CVelourComboBar, CVelourPopupDialog)
    messageMap.AddCommandHandle(static_cast<UINT>(VELOUR_COMBO_ITEM_BUTTON_ID), &CVelourComboBar::OnItemCommand);
VELOUR_END_MESSAGE_MAP()

CVelourComboBar::CVelourComboBar(CVelourComboBox* box) : CVelourPopupDialog(L"ComboBoxBar.xml"), m_pComboBox(box) {
    // Because the popup registers as open in its constructor, even a popup whose Create fails
    // blocks other arrows until it is deleted.
    s_pOpenBar = this;
    OpenAreo(FALSE);
}

CVelourComboBar::~CVelourComboBar() {
    if (s_pOpenBar == this) s_pOpenBar = nullptr;
}

CVelourComboBar* CVelourComboBar::GetOpen() { return s_pOpenBar; }

BOOL CVelourComboBar::OwnerKeyDown(CVelourDialog* owner, UINT key, UINT repeat, UINT flags) {
    CVelourComboBar* bar = s_pOpenBar;
    // The dialog that owns the box can pass its keys here. The call acts only when the caller is
    // that dialog and not the popup, the popup has a window and the box is still alive. Escape
    // closes the popup; Return, Up and Down go to the list; any other key returns FALSE, leaving
    // it to the owner.
    if (bar == nullptr || owner == nullptr || bar == owner || !bar->GetHWND()) return FALSE;
    CVelourComboBox* box = bar->GetComboBox();
    if (box == nullptr || box->GetOwner() != owner) return FALSE;
    switch (key) {
    case VK_ESCAPE: {
        BOOL handled = FALSE;
        bar->HandleEscKeyDown(handled);
        return TRUE;
    }
    case VK_RETURN:
    case VK_UP:
    case VK_DOWN: {
        BOOL handled = FALSE;
        bar->HandleKeyDown(key, repeat, flags, handled);
        return TRUE;
    }
    default:
        return FALSE;
    }
}

CVelourComboBox* CVelourComboBar::GetComboBox() const {
    // The box may have gone while its popup stayed open.
    return m_pComboBox != nullptr && IsLiveView(m_pComboBox) ? m_pComboBox : nullptr;
}

CVelourComboList* CVelourComboBar::GetComboList() {
    return dynamic_cast<CVelourComboList*>(CVelourView::GetChildById(VELOUR_COMBO_LIST_ID));
}

// The client rectangle is the popup's whole rectangle.
CRect CVelourComboBar::GetClientRect() const { return GetRect(); }

void CVelourComboBar::DrawBackground(HDC hdc) {
    // The popup's own colour lies under everything: a part of it drawn anew
    // (a hovered row, a scrolled list) starts from it, never from nothing.
    DrawViewImageAndColor(hdc, GetRect(), GetImage(), GetColor(), FALSE);
    CVelourView::DrawBackground(hdc);
}

void CVelourComboBar::OnInitDialog() {
    // The popup becomes a tool window kept off the taskbar and marked as a drop-down. It is made
    // topmost without being moved, sized or activated.
    ModifyStyleEx(WS_EX_APPWINDOW, WS_EX_TOOLWINDOW);
    plat::SetWindowKind(m_hWnd, plat::WindowKind::DropDown);
    SetWindowPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
    CBuildHelper::BuildDialog(m_strLayout, this);
    CVelourComboList* list = GetComboList();
    CVelourComboBox* box = GetComboBox();
    if (list != nullptr && box != nullptr) {
        box->InitComboList(list);
        // The current choice is highlighted, else the first row.
        const int32_t current = box->GetCurSel();
        // GetCurSel gives -1 when the text matches no option, and max turns that into row 0. If
        // the index finds no list item, the first row is tried.
        CVelourListItem* checked = dynamic_cast<CVelourListItem*>(list->GetChildByIndex(std::max(current, 0)));
        if (checked == nullptr) checked = dynamic_cast<CVelourListItem*>(list->GetChildByIndex(0));
        if (checked != nullptr) list->SetChecked(checked);
    }
    // Without an opening animation nobody else says the popup is ready, and
    // only then does the popup take the mouse and close on a press outside.
    if (m_pDialogAnimation == nullptr) PostMessageW(WM_VELOUR_INIT_DIALOG_FINISH, 0, 0);
}

void CVelourComboBar::GetComboBarSize(int32_t& width, int32_t& height, int32_t& leftOffset) {
    height = 0;
    width = 0;
    leftOffset = 0;
    CVelourComboList* list = GetComboList();
    CVelourComboBox* box = GetComboBox();
    if (list == nullptr || box == nullptr) return;
    CSize size(0, 0);
    list->GetLayoutSize(size);
    height = size.cy;
    width = box->GetRect().Width();
    // The list's parent-edge offsets enlarge the popup: left and right add to the box's width, top
    // and bottom add to the list's height. The left offset also moves the popup left, so the list
    // itself lines up with the box.
    for (const auto& [kind, rule] : list->GetLayoutRelative()) {
        switch (kind) {
            case RelativeRuleType::AlignParentLeft:
                width += rule.second;
                leftOffset = rule.second;
                break;
            case RelativeRuleType::AlignParentTop: height += rule.second; break;
            case RelativeRuleType::AlignParentRight: width += rule.second; break;
            case RelativeRuleType::AlignParentBottom: height += rule.second; break;
            default: VELOUR_ASSERT(!"combo list placed by other than parent-edge offsets"); break;
        }
    }
    // A ListMaxHeight of 0 means no limit.
    if (box->GetListMaxHeight() != 0) height = std::min(height, box->GetListMaxHeight());
    // Together with the x + 2 at placement, this keeps 2 pixels clear on each side. Example: a box
    // 200 wide with left and right offsets of 4 gives 208 − 4 = 204. The popup starts at rect.left
    // − 4 + 2, so the list runs from rect.left + 2 to rect.right − 2.
    width -= 4;
}

void CVelourComboBar::ShowComboBar() {
    CVelourComboBox* box = GetComboBox();
    if (GetComboList() == nullptr || box == nullptr) return;
    CRect visible;
    // The box's rectangle is moved back by the offset GetScrollOffset returns before it is turned
    // into screen coordinates.
    const CPoint scroll = box->GetScrollOffset(visible);
    CRect rect = box->GetRect();
    rect.OffsetRect(-scroll.x, -scroll.y);
    if (CVelourDialog* owner = box->GetOwner()) owner->ClientToScreen(rect);
    int32_t width = 0;
    int32_t height = 0;
    int32_t leftOffset = 0;
    GetComboBarSize(width, height, leftOffset);
    const int32_t x = rect.left - leftOffset;
    int32_t y = rect.bottom;
    CPoint anchor(0, 0);
    // The popup opens below the box unless it would pass the screen's bottom; then it opens above,
    // and the animation's fixed point moves to the popup's bottom edge. Example: box top 650,
    // bottom 700, popup height 200 and screen height 768 give 900 > 768, so y = 650 − 200 = 450.
    if (int64_t{y} + height > ::GetSystemMetrics(SM_CYSCREEN)) {
        y = rect.top - height;
        anchor = CPoint(0, height);
    }
    if (m_pDialogAnimation != nullptr) {
        CXMLNode node;
        node.SetAttribute(L"FixedPoint", CStringHelper::PointToString(anchor));
        InitAnimationAttribute(node);
    }
    SetWindowPos(HWND(), x + 2, y, width, height, SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOZORDER);
    if (CVelourComboList* list = GetComboList())
        if (CVelourListItem* checked = list->GetChecked()) list->MakeSureItemVisible(checked);
}

void CVelourComboBar::HandleKeyDown(UINT ch, UINT repeat, UINT flags, BOOL& handled) {
    if (ch == VK_RETURN || ch == VK_UP || ch == VK_DOWN) {
        if (CVelourComboList* list = GetComboList()) {
            // Return, Up and Down go to the list when there is one. Other keys, or a missing list,
            // fall back to the base view's handling.
            list->HandleKeyDown(ch, repeat, flags, handled);
            return;
        }
    }
    CVelourView::HandleKeyDown(ch, repeat, flags, handled);
}

void CVelourComboBar::HandleEscKeyDown(BOOL& handled) {
    handled = TRUE;
    PostMessageW(WM_CLOSE, 0, 0);
}

void CVelourComboBar::SelectItem(CVelourListItem* row) {
    CVelourComboBox* box = GetComboBox();
    // The owner is told only when the choice changes, through a posted WM_VELOUR_COMBO_SEL_CHANGE
    // carrying the box's id and pointer. The popup closes in every case, even for a null row.
    if (row != nullptr && box != nullptr && box->GetCurSel() != row->GetId()) {
        box->SetCurSel(row->GetId());
        if (CVelourDialog* owner = box->GetOwner())
            owner->PostMessageW(WM_VELOUR_COMBO_SEL_CHANGE, static_cast<WPARAM>(static_cast<uint32_t>(box->GetId())),
                                reinterpret_cast<LPARAM>(box));
    }
    PostMessageW(WM_CLOSE, 0, 0);
}

void CVelourComboBar::OnItemCommand(UINT, WPARAM, LPARAM lParam) {
    CVelourView* clicked = CVelourView::FromParam(lParam);
    CVelourComboBox* box = GetComboBox();
    if (clicked != nullptr && GetComboList() != nullptr && box != nullptr) {
        CVelourComboItem* row = nullptr;
        // The clicked view is a row button. The walk climbs from it to its combo row, and that
        // row's id, the option index, is posted to the owner with the box.
        for (CVelourView* v = clicked; v != nullptr && v != this && row == nullptr; v = v->GetParent())
            row = dynamic_cast<CVelourComboItem*>(v);
        if (row != nullptr) {
            if (CVelourDialog* owner = box->GetOwner())
                owner->PostMessageW(WM_VELOUR_COMBO_ITEM_COMMAND,
                                    static_cast<WPARAM>(static_cast<uint32_t>(row->GetId())),
                                    reinterpret_cast<LPARAM>(box));
        } else {
            VELOUR_ASSERT(!"row button outside a combo row");
        }
    }
    // The popup is hidden at once and closed later, whether or not a row was found.
    ShowWindow(SW_HIDE);
    PostMessageW(WM_CLOSE, 0, 0);
}

// ===========================================================================
// Option list, rows and row text

CVelourComboList::CVelourComboList(CVelourView* parent) : CVelourListView(parent) {}

CVelourView* CVelourComboList::Create(CVelourView* parent) { return new CVelourComboList(parent); }

std::wstring CVelourComboList::GetClassNameW() const { return L"CVelourComboList"; }

void CVelourComboList::GetLayoutSize(CSize& size) {
    int64_t height = size.cy;
    // The height is the incoming cy plus every child's layout height, hidden rows included. It is
    // summed in 64 bits and clamped to the int32 range, and the width is left as passed.
    for (CVelourView* row : m_listChild) height += row->GetLayoutHeight();
    size.cy = static_cast<int32_t>(std::clamp<int64_t>(height, INT32_MIN, INT32_MAX));
}

void CVelourComboList::HandleKeyDown(UINT ch, UINT, UINT, BOOL& handled) {
    std::vector<CVelourListItem*> rows;
    for (CVelourView* child : m_listChild)
        if (auto* row = dynamic_cast<CVelourListItem*>(child)) rows.push_back(row);
    if (rows.empty()) return;
    CVelourListItem* checked = GetChecked();
    if (ch == VK_RETURN) {
        // Return selects the checked row through the popup that owns the list. With no checked
        // row, SelectItem only closes the popup.
        if (auto* bar = dynamic_cast<CVelourComboBar*>(GetOwner())) {
            handled = TRUE;
            bar->SelectItem(checked);
        }
        return;
    }
    if (ch != VK_UP && ch != VK_DOWN) return;
    const int64_t n = static_cast<int64_t>(rows.size());
    auto it = std::find(rows.begin(), rows.end(), checked);
    const int64_t i = it == rows.end() ? -1 : it - rows.begin();
    int64_t target = 0;
    // Up and Down wrap around. With 4 rows, Down from row 3 goes to row 0 and Up from row 0 goes
    // to row 3. With no checked row, both go to row 0.
    if (ch == VK_DOWN)
        target = (i == -1 || i == n - 1) ? 0 : i + 1;
    else
        target = i == 0 ? n - 1 : (i == -1 ? 0 : i - 1);
    SetChecked(rows[static_cast<size_t>(target)]);
    MakeSureItemVisible(rows[static_cast<size_t>(target)]);
    // The popup never has the keyboard: it shows the move at once.
    RedrawView(TRUE);
    handled = TRUE;
}

CVelourComboItem::CVelourComboItem(CVelourView* parent) : CVelourListItem(parent) {
    // Hovering checks a row, so the checked colour also serves as the hover highlight.
    SetColorChecked(L"ID_COLOR_DEFAULT4");
}

CVelourView* CVelourComboItem::Create(CVelourView* parent) { return new CVelourComboItem(parent); }

std::wstring CVelourComboItem::GetClassNameW() const { return L"CVelourComboItem"; }

// The hovered row shows at once: nothing else repaints the popup.
void CVelourComboItem::HandleMouseEnter() {
    if (CVelourListView* list = GetList()) {
        list->SetChecked(this);
        list->RedrawView(TRUE);
    }
    CVelourListItem::HandleMouseEnter();
}

void CVelourComboItem::HandleMouseLeave() {
    if (CVelourListView* list = GetList()) {
        // Leaving clears the highlight, so no row is checked until another is hovered. Return in
        // that state selects nothing and only closes the popup.
        list->SetChecked(nullptr);
        list->RedrawView(TRUE);
    }
    CVelourListItem::HandleMouseLeave();
}

void CVelourComboItem::HandleLButtonDown(const CPoint& point, BOOL& handled) {
    // Highlighted first, as hovering would have done: a row's id is its
    // option index, and an unchecked row would post it as a command to the
    // popup, where 1 and 2 are the dialog's own OK and Cancel and would
    // close the popup before a row button's command arrives.
    CVelourListView* list = GetList();
    if (list != nullptr && !IsChecked()) list->SetChecked(this);
    // Checking the row, or the base press handler, may destroy it, so each step stops if the row
    // is gone.
    if (!IsLiveView(this)) return;
    CVelourListItem::HandleLButtonDown(point, handled);
    if (!IsLiveView(this)) return;
    CVelourView* button = CVelourView::GetChildById(VELOUR_COMBO_ITEM_BUTTON_ID);
    // A press on an enabled row button is left to that button's command, which OnItemCommand
    // handles. A press anywhere else on the row selects it.
    if (button != nullptr && button->IsEnable() && button->GetRect().PtInRect(point)) return;
    if (auto* bar = dynamic_cast<CVelourComboBar*>(GetOwner())) bar->SelectItem(this);
}

CVelourComboTextView::CVelourComboTextView(CVelourView* parent) : CVelourTextView(parent) {}

CVelourView* CVelourComboTextView::Create(CVelourView* parent) { return new CVelourComboTextView(parent); }

std::wstring CVelourComboTextView::GetClassNameW() const { return L"CVelourComboTextView"; }

void CVelourComboTextView::DrawForeground(HDC hdc) {
    // Nothing is drawn while the view has no parent. The text is drawn straight into its rectangle
    // with its font, colour and format, and with no background.
    if (GetParent() == nullptr) return;
    CPaintHelper::DrawTextW(hdc, GetRect(), GetText(), GetFontStyle(), GetFontColor(), GetDrawTextFormat());
}

}  // namespace UI
