// The system configuration values the dialog reads, with their defaults.
#pragma once

#include "velourui/Types.h"

#include <string>
#include <vector>

namespace UI::dialog_settings {

int32_t TitleHeight();
int32_t Radius();
// "DialogShadowPatch"; any value that is not four numbers gives 7,7,7,7.
CPatch ShadowPatch();
std::wstring BkgBottomColor();
std::wstring BkgLineColor();
// "DialogBorderColor" split at commas, outermost first.
std::vector<std::wstring> BorderColors();

}  // namespace UI::dialog_settings
