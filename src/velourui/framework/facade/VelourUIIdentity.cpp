// The facade's own state (instance, main window, application and module
// names) and the configuration accessors with their defaults.
#include <algorithm>
#include <limits>

#include "common/FileUtil.h"
#include "velourui/ConfigManager.h"
#include "velourui/FontManager.h"
#include "velourui/StringHelper.h"
#include "velourui/StringManager.h"
#include "velourui/VelourApplication.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourUI.h"
#include "velourui/VelourUIHelper.h"

namespace UI {

namespace {

// Process-wide facade state kept in a function-local static, so it exists at first use whatever
// the order of static initialisation.
struct FacadeState {
    HINSTANCE instance = nullptr;
    CVelourDialog* mainWnd = nullptr;
    std::wstring appName;
    std::wstring moduleName;
};

FacadeState& State() {
    static FacadeState state;
    return state;
}

CConfigManager& Config() { return *CConfigManager::GetInstance(); }

// Starts from fallback and lets GetSysConfig overwrite it, so an absent key keeps the default. For
// example, "DialogCaptionAlignment" gives "Left" when unset.
std::wstring SysText(const wchar_t* key, const wchar_t* fallback) {
    std::wstring value = fallback;
    VelourUI::GetSysConfig(key, value);
    return value;
}

// Goes through the long overload, which stores an int32_t read from the manager, so the cast back
// cannot lose bits.
int32_t SysNumber(const wchar_t* key, int32_t fallback) {
    long value = fallback;
    VelourUI::GetSysConfig(key, value);
    return static_cast<int32_t>(value);
}

// long may be wider than int32_t, so the value saturates instead of wrapping. For example,
// 3000000000 is stored as 2147483647.
int32_t Clamp32(long value) {
    return static_cast<int32_t>(std::clamp<long>(value, std::numeric_limits<int32_t>::min(),
                                                 std::numeric_limits<int32_t>::max()));
}

}  // namespace

// ---- Identity. ----

void VelourUI::SetDllInstance(HINSTANCE instance) { State().instance = instance; }
HINSTANCE VelourUI::GetInstance() { return State().instance; }

void VelourUI::SetMainWnd(CVelourDialog* dialog) { State().mainWnd = dialog; }
CVelourDialog* VelourUI::GetMainWnd() { return State().mainWnd; }

void VelourUI::ChangeAppName(const std::wstring& name) { State().appName = name; }

// Caches the IDS_APP_NAME string on first use. An empty string result leaves the cache empty, so
// it is looked up again on the next call.
std::wstring VelourUI::GetAppName() {
    std::wstring& name = State().appName;
    if (name.empty()) name = GetString(L"IDS_APP_NAME");
    return name;
}

void VelourUI::SetModuleName(const std::wstring& name) { State().moduleName = name; }

std::wstring VelourUI::GetModuleName() {
    const std::wstring& name = State().moduleName;
    // Not cached: while no name is set, detail::ProgramTitle() is called each time.
    return name.empty() ? detail::ProgramTitle() : name;
}

ResType VelourUI::GetResType() {
    CVelourApplication* application = CVelourUIHelper::GetApplication();
    // Without an application object, resources are taken from files.
    return application != nullptr ? application->GetResType() : ResTypeFile;
}

std::wstring VelourUI::GetCurModulePath() { return CVelourUIHelper::GetCurModulePath(); }
std::wstring VelourUI::GetTempPathW() { return CVelourUIHelper::GetTempPathW(); }
std::wstring VelourUI::GetVersion() { return L"3.0.3721"; }
std::wstring VelourUI::GetVersionDate() { return L"2017-11-13"; }

// ---- Configuration. ----

void VelourUI::LoadConfig(const std::wstring& path) {
    // Reads FontSizeChange around the load so fonts are rebuilt only when the loaded file changes
    // that value. Both reads start from 0.
    int32_t before = 0;
    Config().GetAppConfig(L"FontSizeChange", before);
    Config().LoadAppConfig(path);
    int32_t after = 0;
    Config().GetAppConfig(L"FontSizeChange", after);
    if (before != after) {
        CFontManager::GetInstance()->ChangeFontSize();
    }
}

// The int overload reads a stored bool, so the caller gets exactly TRUE or FALSE. value is left
// unchanged when the key is missing.
BOOL VelourUI::GetAppConfig(const std::wstring& key, int& value) {
    bool flag = false;
    if (!Config().GetAppConfig(key, flag)) return FALSE;
    value = flag ? TRUE : FALSE;
    return TRUE;
}
BOOL VelourUI::GetAppConfig(const std::wstring& key, UINT& value) { return Config().GetAppConfig(key, value); }
// Reads an int32_t and widens it. value is written only on success, so a caller's default survives
// a missing key.
BOOL VelourUI::GetAppConfig(const std::wstring& key, long& value) {
    int32_t number = 0;
    if (!Config().GetAppConfig(key, number)) return FALSE;
    value = number;
    return TRUE;
}
BOOL VelourUI::GetAppConfig(const std::wstring& key, std::wstring& value) {
    return Config().GetAppConfig(key, value);
}
// Same pattern for 64-bit values: value is assigned only after a successful read.
BOOL VelourUI::GetAppConfig(const std::wstring& key, ULONGLONG& value) {
    uint64_t number = 0;
    if (!Config().GetAppConfig(key, number)) return FALSE;
    value = number;
    return TRUE;
}

void VelourUI::SetAppConfig(const std::wstring& key, const std::wstring& value) { Config().SetAppConfig(key, value); }
// Stores only whether value is nonzero, so SetAppConfig(key, 5) reads back as TRUE.
void VelourUI::SetAppConfig(const std::wstring& key, int value) { Config().SetAppConfig(key, value != 0); }
void VelourUI::SetAppConfig(const std::wstring& key, UINT value) { Config().SetAppConfig(key, uint32_t{value}); }
// Clamped to int32_t before storing, matching the int32_t read done by the long getter.
void VelourUI::SetAppConfig(const std::wstring& key, long value) { Config().SetAppConfig(key, Clamp32(value)); }
void VelourUI::SetAppConfig(const std::wstring& key, ULONGLONG value) {
    Config().SetAppConfig(key, static_cast<uint64_t>(value));
}

// The system getters follow the same rules as the app getters: bool for int, int32_t for long, and
// the output is untouched on failure.
BOOL VelourUI::GetSysConfig(const std::wstring& key, int& value) {
    bool flag = false;
    if (!Config().GetSysConfig(key, flag)) return FALSE;
    value = flag ? TRUE : FALSE;
    return TRUE;
}
BOOL VelourUI::GetSysConfig(const std::wstring& key, UINT& value) { return Config().GetSysConfig(key, value); }
BOOL VelourUI::GetSysConfig(const std::wstring& key, long& value) {
    int32_t number = 0;
    if (!Config().GetSysConfig(key, number)) return FALSE;
    value = number;
    return TRUE;
}
BOOL VelourUI::GetSysConfig(const std::wstring& key, std::wstring& value) {
    return Config().GetSysConfig(key, value);
}
BOOL VelourUI::GetSysConfig(const std::wstring& key, ULONGLONG& value) {
    uint64_t number = 0;
    if (!Config().GetSysConfig(key, number)) return FALSE;
    value = number;
    return TRUE;
}

std::wstring VelourUI::GetCefExternal() { return SysText(L"CefExternal", L"VelourUIExternal.exe"); }
std::wstring VelourUI::GetDialogBkgBottomColor() { return SysText(L"DialogBkgBottomColor", L"ID_COLOR_BKG"); }
std::wstring VelourUI::GetDialogBkgLineColor() { return SysText(L"DialogBkgLineColor", L"ID_COLOR_LINE"); }

// DialogBorderColor is a comma-separated list of colour ids, split into the vector in order.
std::vector<std::wstring> VelourUI::GetDialogBorder() {
    std::vector<std::wstring> colors;
    CStringHelper::Split(SysText(L"DialogBorderColor", L""), L",", colors);
    return colors;
}

std::wstring VelourUI::GetDialogCaptionAlignment() { return SysText(L"DialogCaptionAlignment", L"Left"); }
std::wstring VelourUI::GetDialogCaptionFontStyle() { return SysText(L"DialogCaptionFontStyle", L"ID_FONT_BOLD"); }
int32_t VelourUI::GetDialogRadius() { return SysNumber(L"DialogRadius", 0); }
CPatch VelourUI::GetDialogShadowPatch() { return CStringHelper::StringToPatch(SysText(L"DialogShadowPatch", L"")); }
int32_t VelourUI::GetDialogSysButtonRightOffset() { return SysNumber(L"DialogSysButtonRightOffset", 0); }
int32_t VelourUI::GetDialogSysButtonTopOffset() { return SysNumber(L"DialogSysButtonTopOffset", 0); }
int32_t VelourUI::GetDialogTitleHeight() { return SysNumber(L"DialogTitleHeight", 30); }
std::wstring VelourUI::GetMenuItemBkgImage() { return SysText(L"MenuItemBkgImage", L""); }

int32_t VelourUI::GetMenuItemHeight() {
    // Each font size step adds 2 px, summed in 64 bits and clamped so extreme settings cannot
    // overflow. The default of 24 with a change of 3 gives 30.
    const int64_t height = int64_t{SysNumber(L"MenuItemHeight", 24)} + 2 * int64_t{GetFontSizeChange()};
    return static_cast<int32_t>(std::clamp<int64_t>(height, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

std::wstring VelourUI::GetMenuItemHotBkgColor() { return SysText(L"MenuItemHotBkgColor", L"ID_COLOR_DEFAULT12"); }
std::wstring VelourUI::GetMenuItemHotTextColor() { return SysText(L"MenuItemHotTextColor", L"ID_COLOR_WHITE"); }
int32_t VelourUI::GetMenuMinWidth() { return SysNumber(L"MenuMinWidth", 135); }
int32_t VelourUI::GetMenuSeparatorHeight() { return SysNumber(L"MenuSeparatorHeight", 5); }
std::wstring VelourUI::GetMoreVelourURL() { return SysText(L"MoreVelourURL", L""); }

BOOL VelourUI::IsAllowFullTransparentVelour() {
    // Starts at TRUE, so an absent FullTransparentVelour key means allowed.
    int allow = TRUE;
    GetSysConfig(L"FullTransparentVelour", allow);
    return allow;
}

std::wstring VelourUI::GetLanguage() {
    // This default is kept unless StringLanguage is present in the app configuration.
    std::wstring language = L"zh-CN";
    GetAppConfig(L"StringLanguage", language);
    return language;
}

int32_t VelourUI::GetFontSizeChange() {
    // The long getter only ever stores an int32_t, so narrowing it back is lossless.
    long change = 0;
    GetAppConfig(L"FontSizeChange", change);
    return static_cast<int32_t>(change);
}

}  // namespace UI
