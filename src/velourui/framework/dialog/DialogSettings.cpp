#include "DialogSettings.h"

#include "velourui/ConfigManager.h"
#include "velourui/StringHelper.h"

namespace UI::dialog_settings {

namespace {
std::wstring Text(const wchar_t* key, const wchar_t* fallback) {
    std::wstring value = fallback;
    CConfigManager::GetInstance()->GetSysConfig(key, value);
    return value;
}
int32_t Number(const wchar_t* key, int32_t fallback) {
    std::wstring value;
    if (!CConfigManager::GetInstance()->GetSysConfig(key, value))
        return fallback;
    return CStringHelper::StringToLong(value);
}
}  // namespace

int32_t TitleHeight() {
    return Number(L"DialogTitleHeight", 30);
}

int32_t Radius() {
    return Number(L"DialogRadius", 0);
}

CPatch ShadowPatch() {
    return CStringHelper::StringToPatch(Text(L"DialogShadowPatch", L""));
}

std::wstring BkgBottomColor() {
    return Text(L"DialogBkgBottomColor", L"ID_COLOR_BKG");
}

std::wstring BkgLineColor() {
    return Text(L"DialogBkgLineColor", L"ID_COLOR_LINE");
}

std::vector<std::wstring> BorderColors() {
    std::vector<std::wstring> colors;
    CStringHelper::Split(Text(L"DialogBorderColor", L""), L",", colors);
    return colors;
}

}  // namespace UI::dialog_settings
