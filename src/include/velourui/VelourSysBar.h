// The dialog's title-bar buttons: a row at the dialog's top-right corner
// that holds one system button per word of the dialog's "SysButton" list.
// The bar picks the second image set ("...2.png") when the picture painted
// under it is light.
#pragma once

#include "plat/types.h"
#include "velourui/VelourHorizontalLayout.h"

#include <string>

namespace UI {

class CVelourDialog;

class CVelourSysBar : public CVelourHorizontalLayout {
public:
    explicit CVelourSysBar(CVelourView* parent = nullptr);

    // Judges the area under the bar, then draws the buttons.
    void DrawForeground(HDC hdc) override;

    // Whether the last paint found the area under the bar light.
    BOOL GetBarFlag() const { return m_bLight; }

    // The body of the dialog's SetSysButton: builds the bar as the dialog's
    // child from words joined by ";" ("MIN", "MAX", "CLOSE", "VELOUR",
    // "MENU", "PIN", "FEED", "HELP"; exact case, others skipped). Returns
    // the bar.
    static CVelourSysBar* SetSysButton(const std::wstring& buttons, CVelourDialog* dialog);
    // A close button for ID_SYSBTN_CLOSE, a system button for any other id,
    // appended to the bar with that id.
    static CVelourView* CreateSysButton(UINT id, CVelourSysBar* bar);

protected:
    BOOL m_bLight = FALSE;
};

}  // namespace UI
