// A view that stands for a native window shown over the dialog: the window
// follows the view's rectangle in screen coordinates, shows and hides with
// the view, and is hidden and closed when the dialog starts its closing
// animation (a native window cannot take part in the animation's bitmaps).
// This class creates no window itself; subclasses do and store the handle.
#pragma once

#include "plat/types.h"
#include "velourui/VelourView.h"

#include <string>

namespace UI {

class CVelourWndView : public CVelourView {
public:
    // Registers the view with its owner dialog.
    explicit CVelourWndView(CVelourView* parent = nullptr);
    // Registered as "VelourWndView".
    static CVelourView* Create(CVelourView* parent);

    std::wstring GetClassNameW() const override;
    // The view base's, then HandleWindowPosChanged.
    void SetRect(const CRect& rect) override;
    // The view base's, then CreateWindowHost.
    void HandleBuildFinish() override;
    // Shows or hides the window to match the view's visibility.
    void HandleVisibleStateChange() override;

    // ---- Added operations, called by the owner dialog ----
    // The dialog's initialisation has finished (after its opening animation).
    virtual void HandleInitDialogFinish();
    // The dialog starts its closing animation: hide the window, post it
    // WM_CLOSE.
    virtual void HandleStartEndDialog();
    // The dialog window moved or resized: place the window over the view.
    virtual void HandleWindowPosChanged();

    HWND GetHostHWND() const { return m_hWndHost; }
    // Subclasses create their window here; nothing in this class.
    void CreateWindowHost();

protected:
    HWND m_hWndHost = nullptr;
};

}  // namespace UI
