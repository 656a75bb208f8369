/*
 * Shows what a web page asks of its user in the library's own windows: JavaScript dialogs as
 * message boxes, select lists as popup lists, date fields as a month calendar and colour fields as
 * the library's colour dialog. Each box, list and calendar adds itself to a process-wide registry
 * when constructed and removes itself when destroyed, so the Open* functions can report live
 * handles in creation order. Each window keeps its completion callback until it ends; the callback
 * is moved out and cleared before it runs, so it runs at most once, and the destructor reports "no
 * answer" if it never ran. The free functions find a window again from its handle through Live,
 * and colour requests wait in a timer-keyed map until the current message is done.
 */
#include "PageUI.h"

#include "plat/user.h"
#include "velourui/BuildHelper.h"
#include "velourui/MonthGrid.h"
#include "velourui/VelourDateDialog.h"
#include "velourui/VelourUIHelper.h"
#include "velourui/MonitorManager.h"
#include "velourui/VelourComboBox.h"
#include "velourui/VelourListView.h"
#include "velourui/VelourMessageBox.h"
#include "velourui/VelourPopupDialog.h"
#include "velourui/VelourTextView.h"
#include "velourui/VelourUI.h"

#include <algorithm>
#include <ctime>
#include <cwchar>
#include <cwctype>
#include <map>
#include <set>

namespace UI::page_ui {

namespace {

// Rows shown at most before the list scrolls.
constexpr int32_t kMaxShownRows = 20;
// Options inside a group sit this far right of the group's label.
constexpr int32_t kGroupIndent = 12;

// Registry of the page's message boxes, filled by the constructor and emptied by the destructor;
// it holds objects whose window may not exist yet.
std::vector<CVelourWindow*>& Boxes() {
    static std::vector<CVelourWindow*> boxes;
    return boxes;
}
std::vector<CVelourWindow*>& Lists() {
    static std::vector<CVelourWindow*> lists;
    return lists;
}

std::vector<CVelourWindow*>& Calendars() {
    static std::vector<CVelourWindow*> calendars;
    return calendars;
}

// Keeps only windows that have a handle that still names a window, so an object registered before
// Create succeeded is left out.
std::vector<HWND> Handles(const std::vector<CVelourWindow*>& windows) {
    std::vector<HWND> out;
    for (CVelourWindow* w : windows)
        if (w->GetHWND() && ::IsWindow(w->GetHWND())) out.push_back(w->GetHWND());
    return out;
}

// ---------------------------------------------------------------------------
// The dialog box

class CPageDialogBox final : public CVelourMessageBox {
public:
    // Registers the box at once; a failed Create deletes it, and that removes it again.
    CPageDialogBox(const std::wstring& text, const std::wstring& caption, UINT type, DialogDone done)
        : CVelourMessageBox(text, caption, type), m_done(std::move(done)) {
        Boxes().push_back(this);
    }

    // Ends without an answer: the page no longer waits for one.
    void Dismiss() {
        // With the callback cleared first, neither HandleEndDialog nor the destructor reports
        // anything for this box.
        m_done = nullptr;
        EndDialog(IDCANCEL);
    }

    void Answer(bool accept, const std::wstring& text) {
        if (CVelourView* edit = GetChildById(ID_EDIT)) edit->SetText(text);
        // Takes the same path as a button press: a yes/no box ends with IDYES or IDNO, any other
        // with IDOK, and HandleEndDialog derives the answer from that code.
        OnBtnClicked(0, GetType() == MB_VELOUR_YESNO ? (accept ? IDYES : IDNO) : IDOK, 0);
    }

    BOOL HandleEndDialog() override {
        // ShowDialog disabled the owner while the box shows; it is enabled again however the box
        // ends.
        const HWND owner = m_hParentWnd;
        ::EnableWindow(owner, TRUE);
        // Moved out and cleared before the call, so a callback that closes the box again cannot be
        // reached a second time.
        if (DialogDone done = std::move(m_done)) {
            m_done = nullptr;
            // Only OK or Yes count as accepted; a Confirm's Cancel ends with IDNO and reports
            // false with empty text.
            const bool accept = m_nPendingEndCode == IDOK || m_nPendingEndCode == IDYES;
            done(accept, accept ? GetEditText() : std::wstring());
        }
        return CVelourMessageBox::HandleEndDialog();
    }

    // A box that goes with its owner, without an end, answers as closed.
    ~CPageDialogBox() override {
        // Unregisters first; the callback that may follow sees the box gone from OpenDialogs.
        std::erase(Boxes(), this);
        if (DialogDone done = std::move(m_done)) {
            m_done = nullptr;
            done(false, std::wstring());
        }
    }

private:
    DialogDone m_done;
};

// ---------------------------------------------------------------------------
// The select list

class CSelectList;

// One row of the select list, built from ComboBoxItem.xml; groups are bold, and groups and
// disabled options are drawn in the light text colour.
class CSelectRowView final : public CVelourListItem {
public:
    CSelectRowView(CVelourView* parent, const SelectRow& row, int32_t option, bool inGroup)
        : CVelourListItem(parent), m_option(option) {
        SetColorChecked(L"ID_COLOR_DEFAULT4");
        SetLayout(L"ComboBoxItem.xml");
        SetLayoutHeight(VelourUI::GetMenuItemHeight());
        if (auto* text = dynamic_cast<CVelourTextView*>(CVelourView::GetChildById(VELOUR_COMBO_ITEM_TEXT_ID))) {
            text->SetText(row.text);
            if (row.group) text->SetFontStyle(L"ID_FONT_BOLD");
            if (row.disabled || row.group) text->SetFontColor(L"ID_COLOR_TEXT_LIGHT");
            // An option inside a group starts 8 + kGroupIndent = 20 from the left, under its
            // group's label.
            if (inGroup) text->SetLayoutAlignParentLeft(8 + kGroupIndent);
        }
        // Hover, wheel, click and keyboard all check this, so group labels and disabled options
        // can never be highlighted or picked.
        m_pickable = !row.group && !row.disabled;
    }

    std::wstring GetClassNameW() const override { return L"CVelourSelectRow"; }
    void HandleMouseEnter() override;
    // Leaving a row keeps it highlighted until another row takes the highlight.
    void HandleMouseLeave() override {}
    void HandleLButtonDown(const CPoint& point, BOOL& handled) override;
    // The pick happens on the press, so the release has nothing left to do.
    void HandleLButtonUp(const CPoint&) override {}

    int32_t option() const { return m_option; }
    bool pickable() const { return m_pickable; }

private:
    int32_t m_option;  // index among the options, -1 for a group row
    bool m_pickable = false;
};

// The popup list for one select: it builds its rows when its window is created, is placed by
// Place, and ends through Dismiss, which calls back once with the picked option index or -1.
class CSelectList final : public CVelourPopupDialog {
    VELOUR_DECLARE_MESSAGE_MAP()

public:
    CSelectList(const std::vector<SelectRow>& rows, SelectDone done)
        : CVelourPopupDialog(L"ComboBoxBar.xml"), m_rows(rows), m_done(std::move(done)) {
        OpenAreo(FALSE);
        // Registered until destroyed; ShowSelect deletes the list if Create fails, which also runs
        // done(-1).
        Lists().push_back(this);
    }

    ~CSelectList() override {
        std::erase(Lists(), this);
        if (SelectDone done = std::move(m_done)) {
            m_done = nullptr;
            // A list that goes without being answered or dismissed reports no pick.
            done(-1);
        }
    }

    CRect GetClientRect() const override { return GetRect(); }
    // The list's own colour lies under everything: a part of it drawn anew
    // (a hovered row, a scrolled list) starts from it, never from nothing.
    void DrawBackground(HDC hdc) override {
        DrawViewImageAndColor(hdc, GetRect(), GetImage(), GetColor(), FALSE);
        CVelourView::DrawBackground(hdc);
    }
    // Keys that reach the list's own window.
    void HandleKeyDown(UINT ch, UINT, UINT, BOOL& handled) override {
        // Only the keys Key knows are marked handled; any other key goes on.
        if (Key(ch)) handled = TRUE;
    }

    void OnInitDialog() override {
        // A tool window rather than an app window, so the list does not show as a window of its
        // own in the task bar.
        ModifyStyleEx(WS_EX_APPWINDOW, WS_EX_TOOLWINDOW);
        // The same kind of window as a combo box's list.
        plat::SetWindowKind(m_hWnd, plat::WindowKind::DropDown);
        // Topmost but not activated: the owner keeps the keyboard, which is why its keys arrive
        // through SelectKeyDown.
        SetWindowPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
        CBuildHelper::BuildDialog(m_strLayout, this);
        if (CVelourListView* list = List()) {
            // A list longer than the window shows how far it is scrolled.
            list->SetVertScrollBar(L"VScrollBar.xml");
            // Counts only non-group rows, so a row's number matches the index SelectDone reports:
            // rows [group, a, b, group, c] get -1, 0, 1, -1, 2.
            int32_t option = 0;
            CSelectRowView* selected = nullptr;
            for (const SelectRow& row : m_rows) {
                // Only a group's own options stand in under its label: one
                // that follows the group lines up with the labels.
                auto* view = new CSelectRowView(list, row, row.group ? -1 : option, row.member && !row.group);
                if (!row.group) {
                    // When more than one row is marked selected, the last one wins.
                    if (row.selected) selected = view;
                    ++option;
                }
            }
            // A selected option that is disabled gets no highlight.
            if (selected != nullptr && selected->pickable()) list->SetChecked(selected);
        }
        // Without an opening animation nobody else says the list is ready,
        // and only then does it take the mouse and close on a press outside.
        if (m_pDialogAnimation == nullptr) PostMessageW(WM_VELOUR_INIT_DIALOG_FINISH, 0, 0);
    }

    void HandleEscKeyDown(BOOL& handled) override {
        handled = TRUE;
        // Escape answers -1 rather than dropping the answer.
        Dismiss(true);
    }

    BOOL HandleEndDialog() override {
        if (SelectDone done = std::move(m_done)) {
            m_done = nullptr;
            // m_picked is still -1 unless Pick set it.
            done(m_picked);
        }
        return CVelourPopupDialog::HandleEndDialog();
    }

    // Placed under the select, or above it where there is no room below,
    // inside the work area of the select's monitor.
    void Place(const CRect& select) {
        const int32_t rowHeight = VelourUI::GetMenuItemHeight();
        // Shows at most 20 rows and at least one, so an empty list still gets one row's height;
        // e.g. 25 rows of 30 px give 20 * 30 + 2 = 602.
        const int32_t shown = std::clamp<int32_t>(static_cast<int32_t>(m_rows.size()), 1, kMaxShownRows);
        const int32_t height = shown * rowHeight + 2;
        const int32_t width = std::max<int32_t>(select.Width(), 60);
        const CRect work = CMonitorManager::GetInstance()->MonitorFromPoint(CPoint(select.left, select.top)).rcWork;
        int32_t y = select.bottom;
        // Computed in 64 bits so the sum cannot overflow; the list moves above the select only if
        // it fits there too, otherwise it stays below even when cut off.
        if (int64_t{y} + height > work.bottom && select.top - height >= work.top) y = select.top - height;
        // Keeps the right edge inside the work area; the max keeps the upper bound at least
        // work.left, so a list wider than the work area starts at its left edge.
        int32_t x = std::clamp<int32_t>(select.left, work.left, std::max(work.left, work.right - width));
        SetWindowPos(HWND(), x, y, width, height, SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOZORDER);
        // Once the window has its size, the highlighted row is scrolled into view.
        if (CVelourListView* list = List())
            if (CVelourListItem* checked = list->GetChecked()) list->MakeSureItemVisible(checked);
    }

    void Pick(CSelectRowView* row) {
        // A press on a group or disabled row leaves the list open.
        if (row == nullptr || !row->pickable()) return;
        m_picked = row->option();
        Dismiss(true);
    }

    // Ends the list; with answer, done hears of it (the pick, or -1).
    void Dismiss(bool answer) {
        // m_ending makes a second end (say Escape, then a click) do nothing.
        if (m_ending) return;
        m_ending = true;
        // Without answer the callback is dropped, so neither HandleEndDialog nor the destructor
        // calls it.
        if (!answer) m_done = nullptr;
        ShowWindow(SW_HIDE);
        EndDialog(IDCANCEL);
    }

    // Returns true for every key it knows, even when the highlight cannot move, so the owner does
    // not pass the key on to the page.
    bool Key(UINT key) {
        std::vector<CSelectRowView*> rows = Rows();
        CVelourListView* list = List();
        switch (key) {
        case VK_ESCAPE:
            Dismiss(true);
            return true;
        case VK_RETURN:
            if (list != nullptr) Pick(dynamic_cast<CSelectRowView*>(list->GetChecked()));
            return true;
        case VK_UP:
        case VK_DOWN:
        case VK_HOME:
        case VK_END:
        case VK_PRIOR:
        case VK_NEXT:
            break;
        default:
            return false;
        }
        // Moves only over pickable rows, so group labels and disabled options are skipped.
        std::vector<CSelectRowView*> pickable;
        for (CSelectRowView* r : rows)
            if (r->pickable()) pickable.push_back(r);
        if (pickable.empty() || list == nullptr) return true;
        auto at = std::find(pickable.begin(), pickable.end(), dynamic_cast<CSelectRowView*>(list->GetChecked()));
        const int64_t n = static_cast<int64_t>(pickable.size());
        // -1 when nothing pickable is highlighted; Up, Down, Page Up and Page Down then start from
        // the first option.
        const int64_t i = at == pickable.end() ? -1 : at - pickable.begin();
        int64_t to = 0;
        switch (key) {
        case VK_UP: to = i < 0 ? 0 : std::max<int64_t>(i - 1, 0); break;
        case VK_DOWN: to = i < 0 ? 0 : std::min<int64_t>(i + 1, n - 1); break;
        case VK_HOME: to = 0; break;
        case VK_END: to = n - 1; break;
        // A page is kMaxShownRows - 1 = 19 options: from 5 of 50, Page Down goes to 24 and Page Up
        // to 0; from 40, Page Down stops at 49.
        case VK_PRIOR: to = std::max<int64_t>((i < 0 ? 0 : i) - (kMaxShownRows - 1), 0); break;
        default: to = std::min<int64_t>((i < 0 ? 0 : i) + (kMaxShownRows - 1), n - 1); break;
        }
        list->SetChecked(pickable[static_cast<size_t>(to)]);
        list->MakeSureItemVisible(pickable[static_cast<size_t>(to)]);
        // The list never has the keyboard: it shows the move at once.
        list->RedrawView(TRUE);
        return true;
    }

    CVelourListView* List() { return dynamic_cast<CVelourListView*>(CVelourView::GetChildById(VELOUR_COMBO_LIST_ID)); }

    // The wheel moves the rows under a pointer that stays put: the row now
    // under it is the one marked, as a move of the pointer would mark it.
    LRESULT OnWheel(UINT flags, UINT delta, CPoint point, BOOL& handled) {
        // The base handler scrolls first; the hit test then finds the row that is now under the
        // pointer.
        const LRESULT result = CVelourDialog::OnMouseWheel(flags, delta, point, handled);
        CVelourListView* list = List();
        if (list == nullptr) return result;
        CPoint at = point;
        ScreenToClient(at);
        CVelourView* hit = list->HitTest(at);
        while (hit != nullptr && hit != list && dynamic_cast<CSelectRowView*>(hit) == nullptr) hit = hit->GetParent();
        auto* row = dynamic_cast<CSelectRowView*>(hit);
        if (row != nullptr && row->pickable() && list->GetChecked() != row) {
            list->SetChecked(row);
            list->RedrawView(TRUE);
        }
        return result;
    }

    // Walks the list's children by index until the first gap, keeping only row views.
    std::vector<CSelectRowView*> Rows() {
        std::vector<CSelectRowView*> rows;
        if (CVelourListView* list = List())
            for (int32_t i = 0;; ++i) {
                CVelourView* child = list->GetChildByIndex(i);
                if (child == nullptr) break;
                if (auto* row = dynamic_cast<CSelectRowView*>(child)) rows.push_back(row);
            }
        return rows;
    }

private:
    std::vector<SelectRow> m_rows;
    SelectDone m_done;
    // The option index Pick stored; stays -1 when the list ends without a pick.
    int32_t m_picked = -1;
    bool m_ending = false;
};

// Routes wheel messages to OnWheel.
VELOUR_BEGIN_MESSAGE_MAP(CSelectList, CVelourPopupDialog)
    messageMap.AddHandle(WM_MOUSEWHEEL, &CSelectList::OnWheel);
VELOUR_END_MESSAGE_MAP()

void CSelectRowView::HandleMouseEnter() {
    CVelourListView* list = GetList();
    // Hovering moves the highlight, which is also the row Enter picks.
    if (list != nullptr && m_pickable && list->GetChecked() != this) {
        list->SetChecked(this);
        list->RedrawView(TRUE);
    }
}

void CSelectRowView::HandleLButtonDown(const CPoint&, BOOL& handled) {
    handled = TRUE;
    // The press is swallowed even on a row that cannot be picked.
    if (auto* popup = dynamic_cast<CSelectList*>(GetOwner())) popup->Pick(this);
}

// ---------------------------------------------------------------------------
// The date and colour pickers

// "yyyy-mm-dd" of a day that exists.
bool ParseDate(const std::wstring& v, int32_t& year, int32_t& month, int32_t& day) {
    // Fixed width and places: four digits, dash, two, dash, two; a month outside 1 to 12, or a day
    // past GetDaysOfMonth for that month, is rejected.
    if (v.size() != 10 || v[4] != L'-' || v[7] != L'-') return false;
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (v[i] < L'0' || v[i] > L'9') return false;
    auto number = [&](size_t at, size_t n) {
        int32_t x = 0;
        // Every character was checked to be a digit, so no sign can occur and a year is at most
        // 9999.
        for (size_t i = at; i < at + n; ++i) x = x * 10 + (v[i] - L'0');
        return x;
    };
    year = number(0, 4);
    month = number(5, 2);
    day = number(8, 2);
    return year >= 1 && month >= 1 && month <= 12 && day >= 1 && day <= GetDaysOfMonth(year, month);
}

// A limit as the calendar takes it: the day's timestamp, the calendar's
// first or last day for a day before or after its years.
unsigned long long LimitTimestamp(const std::wstring& v) {
    int32_t y = 0, m = 0, d = 0;
    // A limit that does not parse gives 0.
    if (!ParseDate(v, y, m, d)) return 0;
    // A year outside the calendar's range becomes the calendar's first or last day.
    if (y < MONTH_GRID_FIRST_YEAR) return DateToTimestamp(MONTH_GRID_FIRST_YEAR, 1, 1);
    if (y > MONTH_GRID_LAST_YEAR) return DateToTimestamp(MONTH_GRID_LAST_YEAR, 12, 31);
    return DateToTimestamp(y, m, d);
}

class CPageDatePicker final : public CVelourDateDialog {
public:
    CPageDatePicker(long year, long month, PickDone done)
        : CVelourDateDialog(nullptr, year, month), m_done(std::move(done)) {
        // Registered until destroyed, as the boxes and lists are.
        Calendars().push_back(this);
    }

    ~CPageDatePicker() override {
        std::erase(Calendars(), this);
        if (PickDone done = std::move(m_done)) {
            m_done = nullptr;
            // A calendar destroyed without an answer reports no pick.
            done(false, std::wstring());
        }
    }

    void HandleEscKeyDown(BOOL& handled) override {
        handled = TRUE;
        Dismiss(true);
    }

    // Under the field, its right edge with the field's, kept inside the
    // window of the page where it fits; above the field when there is no
    // room below it (never over the field itself).
    void PopupAtField(const CRect& field, HWND window) {
        // Places the visible right edge (width minus the right shadow) on the field's right edge:
        // width 300, shadow 10, field right 800 gives x = 510.
        const int32_t width = GetDefaultWidth();
        const int32_t height = GetDefaultHeight();
        const CPatch shadow = VelourUI::GetDialogShadowPatch();
        int32_t x = field.right - (width - shadow.right);
        RECT bounds{};
        // Within the owner's window first, letting the shadows hang outside it.
        if (window && ::GetWindowRect(window, &bounds)) {
            x = std::min<int32_t>(x, bounds.right - width + shadow.right);
            x = std::max<int32_t>(x, bounds.left - shadow.left);
        }
        int32_t y = field.bottom;
        const CRect work = CMonitorManager::GetInstance()->MonitorFromPoint(CPoint(field.right, field.bottom)).rcWork;
        if (!work.IsRectEmpty()) {
            // Only the part above the bottom shadow must fit; the calendar flips above the field
            // only if that part fits there.
            const int32_t shown = height - shadow.bottom;
            if (y + shown > work.bottom && field.top - shown >= work.top) y = field.top - shown;
            // The max keeps each lower bound when the calendar is larger than the work area, so
            // its top-left stays visible.
            x = std::clamp<int32_t>(x, work.left - shadow.left,
                                    std::max<int32_t>(work.left - shadow.left, work.right - width + shadow.right));
            y = std::clamp<int32_t>(y, work.top - shadow.top,
                                    std::max<int32_t>(work.top - shadow.top, work.bottom - height + shadow.bottom));
        }
        SetWindowPos(HWND(), x, y, width, height, SWP_SHOWWINDOW);
    }

    // The window goes (a pick closes it too): the answer goes first, while
    // the calendar is still there.
    void OnEndDialog() override {
        // Answers before the base class ends the dialog, while the calendar can still be read; a
        // day of 0 counts as no pick.
        if (PickDone done = std::move(m_done)) {
            m_done = nullptr;
            CVelourDateLayout* calendar = GetCalendar();
            if (IsDatePicked() && calendar != nullptr && calendar->GetDate().day != 0) {
                const YearMonthDay& d = calendar->GetDate();
                wchar_t text[16];
                // Written in the same form ParseDate reads, with leading zeros.
                std::swprintf(text, 16, L"%04d-%02d-%02d", d.year, d.month, d.day);
                done(true, text);
            } else {
                done(false, std::wstring());
            }
        }
        CVelourDateDialog::OnEndDialog();
    }

    // Ends the popup at once; with answer, done hears that nothing was
    // picked.
    void Dismiss(bool answer) {
        // With answer, the callback stays and reports no pick when the window ends.
        if (!answer) m_done = nullptr;
        ::DestroyWindow(GetHWND());
    }

private:
    PickDone m_done;
};

// A deferred colour request: the owner, the point where the dialog's corner goes, the field's
// value and its callback.
struct ColorRequest {
    HWND owner;
    CPoint at;
    std::wstring value;
    PickDone done;
};

// Requests waiting for their turn, by their timer, and those whose dialog
// shows now.
std::map<UINT_PTR, ColorRequest>& ColorRequests() {
    static std::map<UINT_PTR, ColorRequest> requests;
    return requests;
}
std::set<UINT_PTR>& ShowingColorRequests() {
    static std::set<UINT_PTR> showing;
    return showing;
}

void RunColorRequest(HWND, UINT, UINT_PTR id, DWORD) {
    ::KillTimer(HWND(), id);
    auto it = ColorRequests().find(id);
    if (it == ColorRequests().end()) return;
    // Taken out of the map before the dialog shows, so a cancel meanwhile finds it only in the
    // showing set.
    ColorRequest request = std::move(it->second);
    ColorRequests().erase(it);
    plat::Color color(255, 0, 0, 0);
    const std::wstring& v = request.value;
    if (v.size() == 7 && v[0] == L'#' && std::all_of(v.begin() + 1, v.end(), [](wchar_t c) { return std::iswxdigit(c); })) {
        // "#1a2b3c" parses to 0x1a2b3c; the shifts and casts give 0x1a, 0x2b and 0x3c.
        const unsigned long rgb = std::wcstoul(v.c_str() + 1, nullptr, 16);
        color = plat::Color(255, static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb));
    }
    ShowingColorRequests().insert(id);
    // An owner window that went meanwhile is replaced by none.
    const HWND owner = request.owner && ::IsWindow(request.owner) ? request.owner : HWND();
    const BOOL chosen = CVelourUIHelper::ChooseColor(owner, color, 0, &request.at);
    // Cancelled while the dialog showed: the page no longer waits.
    if (ShowingColorRequests().erase(id) == 0) return;
    wchar_t text[16];
    // Lower-case hex, the form a colour field holds.
    std::swprintf(text, 16, L"#%02x%02x%02x", color.GetR(), color.GetG(), color.GetB());
    request.done(chosen != FALSE, chosen ? std::wstring(text) : std::wstring());
}

template <typename T>
T* Live(HWND hwnd) {
    // Null for a null or dead handle, or a window of another class, so the close and key functions
    // ignore handles that are not theirs.
    return hwnd && ::IsWindow(hwnd) ? dynamic_cast<T*>(CVelourWindow::FromHandle(hwnd)) : nullptr;
}

}  // namespace

HWND ShowDialog(HWND owner, DialogKind kind, const std::wstring& origin, const std::wstring& message,
                const std::wstring& defaultText, DialogDone done) {
    // Every kind but Alert is a question; BeforeUnload shows the program's own leave-page text
    // instead of the page's message.
    const bool question = kind != DialogKind::Alert;
    std::wstring text = message;
    if (kind == DialogKind::BeforeUnload) text = VelourUI::GetString(L"IDS_WEBVIEW_LEAVE_PAGE");
    // An opaque origin names nobody: the box then carries the program's name.
    const std::wstring caption = origin == L"null" ? std::wstring() : origin;
    auto* box = new CPageDialogBox(text, caption, question ? MB_VELOUR_YESNO : MB_VELOUR_OK, std::move(done));
    // A question gets OK and Cancel; an Alert gets only OK.
    box->SetButtonText(VelourUI::GetString(L"IDS_MSGBOX_OK"), question ? VelourUI::GetString(L"IDS_CANCEL") : L"");
    if (kind == DialogKind::Prompt) box->SetEdit(defaultText, L"", TRUE, 0);
    // The owner is disabled only after Create succeeds, so a failure leaves it usable.
    if (!box->Create(owner, WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) {
        delete box;  // done runs: the page is not left waiting
        return HWND();
    }
    const HWND hwnd = box->GetHWND();
    // The page behind the box waits for it, as the owner does.
    if (owner) ::EnableWindow(owner, FALSE);
    box->ShowWindow(SW_SHOW);
    return hwnd;
}

void CloseDialog(HWND box) {
    if (auto* b = Live<CPageDialogBox>(box)) b->Dismiss();
}

void AnswerDialogForTest(HWND box, bool accept, const std::wstring& text) {
    if (auto* b = Live<CPageDialogBox>(box)) b->Answer(accept, text);
}

// On success done runs later from the list; on failure it has already run with -1 from the
// destructor.
HWND ShowSelect(HWND owner, const CRect& screenRect, const std::vector<SelectRow>& rows, SelectDone done) {
    auto* list = new CSelectList(rows, std::move(done));
    if (!list->Create(owner, WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) {
        delete list;
        return HWND();
    }
    list->Place(screenRect);
    return list->GetHWND();
}

void CloseSelect(HWND list) {
    // Ends without calling done.
    if (auto* l = Live<CSelectList>(list)) l->Dismiss(false);
}

bool SelectKeyDown(HWND list, UINT key) {
    auto* l = Live<CSelectList>(list);
    return l != nullptr && l->Key(key);
}

HWND ShowDatePicker(HWND owner, const CRect& screenRect, const std::wstring& value, const std::wstring& min,
                    const std::wstring& max, PickDone done) {
    int32_t year = 0, month = 0, day = 0;
    // A value that does not parse or lies outside the calendar's years opens on the current month,
    // with the year clamped into range.
    if (!ParseDate(value, year, month, day) || year < MONTH_GRID_FIRST_YEAR || year > MONTH_GRID_LAST_YEAR) {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        year = std::clamp(local.tm_year + 1900, MONTH_GRID_FIRST_YEAR, MONTH_GRID_LAST_YEAR);
        month = local.tm_mon + 1;
    }
    auto* popup = new CPageDatePicker(year, month, std::move(done));
    popup->SetMinTimestamp(LimitTimestamp(min));
    popup->SetMaxTimestamp(LimitTimestamp(max));
    if (!popup->Create(owner, WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) {
        delete popup;  // done runs: the page is not left waiting
        return HWND();
    }
    // The owner window bounds the horizontal placement.
    popup->PopupAtField(screenRect, owner);
    return popup->GetHWND();
}

void CloseDatePicker(HWND popup) {
    if (auto* p = Live<CPageDatePicker>(popup)) p->Dismiss(false);
}

bool DatePickerKeyDown(HWND popup, UINT key) {
    auto* p = Live<CPageDatePicker>(popup);
    // Only Escape is taken; it reports no pick.
    if (p == nullptr || key != VK_ESCAPE) return false;
    p->Dismiss(true);
    return true;
}

uint32_t ShowColorPicker(HWND owner, const CRect& screenRect, const std::wstring& value, PickDone done) {
    // A zero-delay thread timer with no window: it fires once the current message is handled, and
    // its id names the request.
    const UINT_PTR id = ::SetTimer(HWND(), 0, 0, &RunColorRequest);
    // The id is returned as 32 bits, so a larger id is refused like a failed timer.
    if (id == 0 || id > UINT32_MAX) return 0;
    ColorRequests()[id] = ColorRequest{owner, CPoint(screenRect.left, screenRect.bottom), value, std::move(done)};
    return static_cast<uint32_t>(id);
}

void CancelColorPicker(uint32_t request) {
    if (request == 0) return;
    // A request still waiting loses its timer; one whose dialog is showing loses only its showing
    // mark, and RunColorRequest then drops the answer.
    if (ColorRequests().erase(request) != 0) ::KillTimer(HWND(), request);
    ShowingColorRequests().erase(request);
}

std::vector<HWND> OpenDialogs() { return Handles(Boxes()); }
std::vector<HWND> OpenSelects() { return Handles(Lists()); }
std::vector<HWND> OpenDatePickers() { return Handles(Calendars()); }

// The highlighted row's option index, -1 for no list, no highlight or a highlighted group row.
int32_t SelectHighlighted(HWND list) {
    auto* l = Live<CSelectList>(list);
    CVelourListView* view = l != nullptr ? l->List() : nullptr;
    auto* row = view != nullptr ? dynamic_cast<CSelectRowView*>(view->GetChecked()) : nullptr;
    return row != nullptr ? row->option() : -1;
}

CRect SelectRowRect(HWND list, int32_t index) {
    auto* l = Live<CSelectList>(list);
    if (l == nullptr) return CRect();
    for (CSelectRowView* row : l->Rows()) {
        if (row->option() != index) continue;
        CRect r = row->GetRect();
        // The row's rectangle is in the list window's client coordinates; the test needs it on
        // screen.
        l->ClientToScreen(r);
        return r;
    }
    return CRect();
}

}  // namespace UI::page_ui
