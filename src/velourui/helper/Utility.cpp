// Character filters, GUIDs, dates and small numeric helpers.
#include <uuid/uuid.h>

#include <algorithm>
#include <climits>
#include <ctime>
#include <string>
#include <vector>

#include "common/FileUtil.h"
#include "plat/debug.h"
#include "velourui/StringHelper.h"
#include "velourui/VelourUIHelper.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourEditListView.h"
#include "velourui/VelourEditView.h"
#include "velourui/VelourMsgMap.h"

namespace UI {

namespace {

bool InRange(wchar_t c, wchar_t low, wchar_t high) { return c >= low && c <= high; }
bool IsDigit(wchar_t c) { return InRange(c, L'0', L'9'); }
bool IsAsciiLetter(wchar_t c) { return InRange(c, L'a', L'z') || InRange(c, L'A', L'Z'); }

// Stops at the first character the predicate rejects; an empty string has none, so every filter
// built on this returns TRUE for empty text.
template <class Allowed>
BOOL AllOf(const std::wstring& text, Allowed allowed) {
    for (wchar_t c : text)
        if (!allowed(c)) return FALSE;
    return TRUE;
}

// localtime_r fills the caller's tm in local time and returns nullptr on failure, which becomes
// false here.
bool LocalDate(int64_t time, std::tm& out) {
    const std::time_t t = static_cast<std::time_t>(time);
    return ::localtime_r(&t, &out) != nullptr;
}

}  // namespace

// Digits only, so a sign or decimal point fails: L"42" passes, while L"-42" and L"4.2" do not.
BOOL CVelourUIHelper::IsNumber(const std::wstring& text) { return AllOf(text, IsDigit); }

BOOL CVelourUIHelper::IsLetter(const std::wstring& text) { return AllOf(text, IsAsciiLetter); }

BOOL CVelourUIHelper::IsEnglishName(const std::wstring& text) {
    return AllOf(text, [](wchar_t c) { return c == L' ' || IsAsciiLetter(c); });
}

BOOL CVelourUIHelper::IsEmail(const std::wstring& text) {
    return AllOf(text, [](wchar_t c) {
        return c == L'_' || c == L'-' || c == L'@' || c == L'.' || IsAsciiLetter(c) || IsDigit(c);
    });
}

BOOL CVelourUIHelper::IsMobile(const std::wstring& text) {
    return AllOf(text, [](wchar_t c) { return c == L'+' || c == L'-' || c == L'*' || IsDigit(c); });
}

BOOL CVelourUIHelper::IsPhone(const std::wstring& text) {
    return AllOf(text, [](wchar_t c) { return c == L'-' || IsDigit(c); });
}

BOOL CVelourUIHelper::IsPassword(const std::wstring&) { return TRUE; }

// The buffer must hold 16 bytes, the size of uuid_t; a null buffer asserts and returns FALSE.
BOOL CVelourUIHelper::CreateGuid(uint8_t* guid) {
    VELOUR_ASSERT(guid != nullptr);
    if (guid == nullptr) return FALSE;
    uuid_t id;
    uuid_generate_random(id);
    for (size_t i = 0; i < sizeof(id); ++i) guid[i] = id[i];
    return TRUE;
}

std::wstring CVelourUIHelper::CreateGuidString() {
    const std::string digits = detail::NewGuidString();
    // Each char becomes one wchar_t by value, which keeps ASCII text unchanged.
    return std::wstring(digits.begin(), digits.end());
}

int64_t CVelourUIHelper::GetCurrentTime() { return static_cast<int64_t>(std::time(nullptr)); }

// On failure the three outputs keep what the caller put in them; tm_year counts from 1900 and
// tm_mon from 0.
void CVelourUIHelper::TimeToDate(int64_t time, int32_t& year, int32_t& month, int32_t& day) {
    std::tm tm{};
    if (!LocalDate(time, tm)) return;
    year = tm.tm_year + 1900;
    month = tm.tm_mon + 1;
    day = tm.tm_mday;
}

int32_t CVelourUIHelper::GetCurrentYear() {
    int32_t year = 1970, month = 1, day = 1;
    TimeToDate(GetCurrentTime(), year, month, day);
    return year;
}

int32_t CVelourUIHelper::GetCurrentMonth() {
    int32_t year = 1970, month = 1, day = 1;
    TimeToDate(GetCurrentTime(), year, month, day);
    return month;
}

std::wstring CVelourUIHelper::TwoDigitString(int32_t number) {
    const std::wstring digits = CStringHelper::IntToString(number);
    // Only numbers below 10 get the leading zero: 7 gives L"07", 12 gives L"12" and 123 stays
    // L"123".
    return number < 10 ? L"0" + digits : digits;
}

BOOL CVelourUIHelper::IsWindows7() { return FALSE; }

int32_t CVelourUIHelper::GetWindowsVersion() { return 2006; }

BOOL CVelourUIHelper::IsVistaOrLater() { return GetWindowsVersion() > 2005 ? TRUE : FALSE; }

BOOL CVelourUIHelper::IsXPOrEarlier() { return GetWindowsVersion() < 2002 ? TRUE : FALSE; }

// Returns the first odd i from 1 to 27 with 3*(i+2) + 2*half*half >= count, where half = (i-1)/2;
// a count of 0 gives 0, and anything beyond i = 27 gives 29. For count 10: i = 1 gives 9, which is
// too small, and i = 3 gives 15 + 2 = 17, so the result is 3.
int32_t CVelourUIHelper::GetOddLevel(int32_t count) {
    if (count == 0) return 0;
    for (int32_t i = 1; i <= 27; i += 2) {
        const int32_t half = (i - 1) / 2;
        if (3 * (i + 2) + 2 * half * half >= count) return i;
    }
    return 29;
}

LRESULT CVelourUIHelper::UpdateCommandUI(CVelourDialog* dialog, HWND hwnd) {
    if (dialog == nullptr || dialog->GetUpdateUI()->empty()) return 1;
    // SendMessage is synchronous, so the pointer to the dialog's own update list stays valid while
    // the receiver reads it.
    return ::SendMessage(hwnd, WM_COMMAND, ID_UPDATE_COMMAND_UI, reinterpret_cast<LPARAM>(dialog->GetUpdateUI()));
}

// Collects edit views and edit list views first, then clears their selections. An explicit stack
// replaces recursion, and children are pushed in reverse so they pop in their own order, which
// gives a depth-first pre-order walk.
void CVelourUIHelper::ClearEditSelection(CVelourView* view) {
    if (view == nullptr) return;
    std::vector<CVelourEditView*> edits;
    std::vector<CVelourEditListView*> lists;
    std::vector<CVelourView*> stack(view->GetAllChild().rbegin(), view->GetAllChild().rend());
    while (!stack.empty()) {
        CVelourView* child = stack.back();
        stack.pop_back();
        // Edit views and edit list views are leaves for this walk: their own children are not
        // visited.
        if (child->IsEditView()) {
            if (auto* edit = dynamic_cast<CVelourEditView*>(child)) edits.push_back(edit);
            continue;
        }
        if (child->IsEditListView()) {
            if (auto* list = dynamic_cast<CVelourEditListView*>(child)) lists.push_back(list);
            continue;
        }
        if (!child->IsAllowGetChild()) continue;
        const auto& children = child->GetAllChild();
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    for (CVelourEditView* edit : edits) {
        // Read before SetSelNone clears it, so only an edit that had a selection is redrawn.
        const BOOL selected = edit->IsSelected();
        edit->SetSelNone();
        if (selected) edit->RedrawView(FALSE);
    }
    for (CVelourEditListView* list : lists) list->SetSelNone();
}

CRect CVelourUIHelper::DeflateRectByMargin(const CVelourView* view, const CRect& rect) {
    // Margins are not checked against the size: (0,0,100,50) with margins of 60 yields left 60 and
    // right 40, an inverted rect.
    if (view == nullptr) return rect;
    const LayoutMargin margin = view->GetLayoutMargin();
    // Wide intermediates: margins from a layout file may be large.
    auto clamp = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    return CRect(clamp(int64_t{rect.left} + margin.left), clamp(int64_t{rect.top} + margin.top),
                 clamp(int64_t{rect.right} - margin.right), clamp(int64_t{rect.bottom} - margin.bottom));
}

}  // namespace UI
