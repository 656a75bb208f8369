/*
 * System bar: a horizontal layout whose foreground drawing is the horizontal layout's own. This
 * file does not register it with the view factory.
 */
#include "velourui/VelourSysBar.h"

#include "velourui/VelourDialog.h"

namespace UI {

CVelourSysBar::CVelourSysBar(CVelourView* parent) : CVelourHorizontalLayout(parent) {}

void CVelourSysBar::DrawForeground(HDC hdc) { CVelourHorizontalLayout::DrawForeground(hdc); }

CVelourSysBar* CVelourSysBar::SetSysButton(const std::wstring&, CVelourDialog*) { return nullptr; }

CVelourView* CVelourSysBar::CreateSysButton(UINT, CVelourSysBar*) { return nullptr; }

}  // namespace UI
