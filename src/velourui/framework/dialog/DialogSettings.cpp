/*
 * Reads each dialog setting from VelourUI, one function per value, asking again on every call with
 * nothing cached.
 */
#include "DialogSettings.h"

#include "velourui/VelourUI.h"

namespace UI::dialog_settings {

int32_t TitleHeight() {
    return VelourUI::GetDialogTitleHeight();
}

int32_t Radius() {
    return VelourUI::GetDialogRadius();
}

CPatch ShadowPatch() {
    return VelourUI::GetDialogShadowPatch();
}

std::wstring BkgBottomColor() {
    return VelourUI::GetDialogBkgBottomColor();
}

std::wstring BkgLineColor() {
    return VelourUI::GetDialogBkgLineColor();
}

std::vector<std::wstring> BorderColors() {
    return VelourUI::GetDialogBorder();
}

}  // namespace UI::dialog_settings
