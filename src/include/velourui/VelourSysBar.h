// The dialog's title-bar buttons: a row at the dialog's top-right corner
// that holds one system button per word of the dialog's "SysButton" list.
// The bar picks the second image set ("...2.png") when the picture painted
// under it is light.
#pragma once

#include "plat/types.h"
#include "velourui/VelourButton.h"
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

// One title-bar button. Its image and tips follow from its Id alone (the
// stored Image and Tips are not used), so the dialog turns maximise into
// restore, or pin into unpin, by changing the Id.
class CVelourSysButton : public CVelourButton {
public:
    explicit CVelourSysButton(CVelourView* parent = nullptr);

    // The tips string of the Id, resolved.
    std::wstring GetTips() const override;
    // The image of the Id: its base name, "2" on a light bar, ".png".
    std::wstring GetImage() const override;
};

// The close button: with a dialog radius, its hot and pressed looks follow
// the dialog's rounded top-right corner.
class CVelourCloseButton : public CVelourSysButton {
public:
    explicit CVelourCloseButton(CVelourView* parent = nullptr);

    void DrawForeground(HDC hdc) override;
};

}  // namespace UI
