// What a web page asks of its user through the library's own windows: the
// page's JavaScript dialogs as message boxes, and the lists of its drop-down
// selects as popup lists. Shared by the Chromium view and the in-process web
// container. Both windows are modeless: the caller keeps serving its page
// while they show, and closes them when the page goes.
#pragma once

#include "plat/types.h"
#include "velourui/Geometry.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace UI::page_ui {

enum class DialogKind { Alert = 0, Confirm = 1, Prompt = 2, BeforeUnload = 3 };

// The user's answer: accept (OK, leave the page) and what a prompt returns.
using DialogDone = std::function<void(bool accept, const std::wstring& text)>;

// Shows the page's dialog as a message box owned by owner, which is disabled
// while the box shows. The caption names the page's origin. done runs once,
// when the user answers (closing the box counts as cancel); never after
// CloseDialog. The box's window, null when it could not be made.
HWND ShowDialog(HWND owner, DialogKind kind, const std::wstring& origin, const std::wstring& message,
                const std::wstring& defaultText, DialogDone done);
// Closes the box without an answer (the page went); nothing for a window
// that is no box of ours or is gone.
void CloseDialog(HWND box);
// The box's edit field and end, for the page's user (tests): sets the text
// of a prompt and ends the box as its button would.
void AnswerDialogForTest(HWND box, bool accept, const std::wstring& text);

struct SelectRow {
    bool group = false;  // an option group's label: not pickable
    bool disabled = false;
    bool selected = false;
    bool member = false;  // an option inside a group: set in under its label
    std::wstring text;
};

// index among the option rows (group rows not counted), -1: no pick.
using SelectDone = std::function<void(int32_t index)>;

// Shows the rows in a popup list under the select's rectangle (screen
// coordinates), above it when there is no room below, the selected option
// highlighted. A click on an option or Enter picks it; Escape or a press
// outside closes the list without a pick. done runs once, never after
// CloseSelect. The list's window, null when it could not be made.
HWND ShowSelect(HWND owner, const CRect& screenRect, const std::vector<SelectRow>& rows, SelectDone done);
void CloseSelect(HWND list);
// A key pressed while the list shows (its owner keeps the keyboard): the
// arrows, Home, End, Page Up and Down move the highlight over the options
// that can be picked, Enter picks, Escape closes. True when it was one of
// these keys.
bool SelectKeyDown(HWND list, UINT key);
// A picker's answer: picked, and the value in the form of the field
// ("yyyy-mm-dd", "#rrggbb"); not picked: the field stays as it was.
using PickDone = std::function<void(bool picked, const std::wstring& value)>;

// Shows the library's month calendar under the date field's rectangle
// (screen coordinates), right edges lined up, on the month of value
// ("yyyy-mm-dd"; empty or outside the calendar's years: this month), only
// the days from min to max (same form, empty: no limit) pickable. A click on
// a day picks it; Escape or a press outside closes it without a pick. done
// runs once, never after CloseDatePicker. The popup's window, null when it
// could not be made.
HWND ShowDatePicker(HWND owner, const CRect& screenRect, const std::wstring& value, const std::wstring& min,
                    const std::wstring& max, PickDone done);
void CloseDatePicker(HWND popup);
// A key pressed while the calendar shows (its owner keeps the keyboard):
// Escape closes it. True when it was that key.
bool DatePickerKeyDown(HWND popup, UINT key);

// Shows the library's colour dialog over owner with its top-left corner at
// the colour field's bottom-left (screenRect, screen coordinates), value
// ("#rrggbb") chosen in it, once the message being handled is done (the dialog is modal, and the
// page's host must not wait for it). done runs once with the answer, never
// after CancelColorPicker; the dialog's answer is dropped once cancelled.
// A number naming the request, 0 when it could not be made.
uint32_t ShowColorPicker(HWND owner, const CRect& screenRect, const std::wstring& value, PickDone done);
void CancelColorPicker(uint32_t request);

// The boxes and lists showing now, oldest first (tests find them here).
std::vector<HWND> OpenDialogs();
std::vector<HWND> OpenSelects();
std::vector<HWND> OpenDatePickers();
// The highlighted option index, -1 when none (tests).
int32_t SelectHighlighted(HWND list);
// The screen rectangle of the option row with that index (tests click it).
CRect SelectRowRect(HWND list, int32_t index);

}  // namespace UI::page_ui
