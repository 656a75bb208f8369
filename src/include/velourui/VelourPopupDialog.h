// A top-level dialog that behaves like a drop-down: once its initialisation
// is done it holds the mouse capture, so it sees every move and press, and a
// press outside its window closes it. One popup dialog is current at a time.
#pragma once

#include "velourui/VelourDialog.h"

namespace UI {

class CVelourPopupDialog : public CVelourDialog {
    VELOUR_DECLARE_MESSAGE_MAP()
public:
    explicit CVelourPopupDialog(const std::wstring& layout = std::wstring());
    ~CVelourPopupDialog() override;

    LRESULT OnInitDialogFinish(WPARAM wParam, LPARAM lParam);
    void OnLButtonDown(WPARAM flags, CPoint point, BOOL& handled);
    void OnRButtonDown(WPARAM flags, CPoint point, BOOL& handled);
    void OnMouseMove(WPARAM flags, CPoint point, BOOL& handled);
    void OnMouseLeave(BOOL& handled);
};

// Whether a screen point lies inside the current popup dialog's window, its
// outermost pixels excluded; FALSE without a current popup.
BOOL IsPointInPopupDialog(const CPoint& point);

}  // namespace UI
