// A view that owns a native window, reduced for now to the message-map
// dispatch its window procedure calls; the window procedure, the handle map
// and the window wrappers join it as they are built.
#pragma once

#include "plat/types.h"
#include "velourui/VelourView.h"

#include <utility>
#include <vector>

namespace UI {

// The dialog's update list: pairs (view, handler owner).
using UpdateUIList = std::vector<std::pair<CVelourView*, CVelourView*>>;

class CVelourWindow : public CVelourView {
public:
    explicit CVelourWindow(CVelourView* parent = nullptr) : CVelourView(parent) {}

    std::wstring GetClassNameW() const override { return L"CVelourWindow"; }
    HWND GetHWND() const { return m_hWnd; }

    // Nonzero consumes the message before the message map sees it.
    virtual BOOL OnPreMessage(UINT message, WPARAM wParam, LPARAM lParam);

    // Every message outside the notification range except WM_COMMAND: the
    // window class's handler chain. FALSE asks for the default procedure.
    BOOL OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    // WM_COMMAND: the command tables of the view in lParam (the window when
    // 0) and of its ancestors up to the window; the id keeps all 32 bits.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    // The same climb through the command-range tables.
    BOOL OnCommandRange(WPARAM wParam, LPARAM lParam);
    // WM_VELOUR_NOTIFY_FIRST..LAST: from the source view in lParam up to the
    // window; handled only when the result is exactly 1.
    BOOL OnVelourUIMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    // WM_COMMAND with ID_UPDATE_COMMAND_UI: lParam is an UpdateUIList*.
    BOOL OnUpdateCommandUI(WPARAM wParam, LPARAM lParam);

protected:
    // The live view of this window's tree named by lParam, else null.
    CVelourView* ViewOfThisWindow(LPARAM lParam);

    HWND m_hWnd;
};

}  // namespace UI
