// The facade's services: most members hand their arguments to the manager
// or helper that holds the body and return its result unchanged.
#include <cstdarg>

#include "velourui/ColorManager.h"
#include "velourui/ConfigManager.h"
#include "velourui/FontManager.h"
#include "velourui/ImageManager.h"
#include "velourui/JsonHelper.h"
#include "velourui/MonitorManager.h"
#include "velourui/PaintHelper.h"
#include "velourui/ResourceManager.h"
#include "velourui/StringHelper.h"
#include "velourui/StringManager.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourManager.h"
#include "velourui/VelourUI.h"
#include "velourui/VelourUIHelper.h"
#include "velourui/XMLHelper.h"

namespace UI {

namespace {

// The animation switch, on by default until OpenAnimation turns it off. It is a function-local
// static, so it is ready at first use from any source file.
BOOL& AnimationOpen() {
    static BOOL open = TRUE;
    return open;
}

}  // namespace

// ---- Velour, fonts, colours and the animation switch. ----

void VelourUI::ChangeVelour(const std::wstring& name) {
    // The manager switches first and CVelourDialog::ChangeVelour runs after it, so the dialogs are
    // told only once the velour has already changed.
    CVelourManager::GetInstance()->SwitchVelour(name, FALSE);
    CVelourDialog::ChangeVelour();
}

void VelourUI::LoadVelour(const std::wstring& directory) {
    // Trailing '/' and '\' are stripped and exactly one '/' is appended, so "skins\" and "skins"
    // both become "skins/". An empty directory becomes "/".
    std::wstring folder = directory;
    while (!folder.empty() && (folder.back() == L'/' || folder.back() == L'\\')) folder.pop_back();
    folder.push_back(L'/');
    CVelourManager::GetInstance()->LoadUserVelours(folder);
}

void VelourUI::ChangeFontSize(int32_t change) {
    // Stores the new change under the same FontSizeChange key that GetFontSizeChange and
    // LoadConfig read, then has the font manager rebuild its fonts.
    CConfigManager::GetInstance()->SetAppConfig(L"FontSizeChange", change);
    CFontManager::GetInstance()->ChangeFontSize();
}

plat::Color VelourUI::GetColor(const std::wstring& id) { return CColorManager::GetInstance()->GetColor(id); }
HFONT VelourUI::GetFont(const std::wstring& id) { return CFontManager::GetInstance()->GetFont(id); }
std::wstring VelourUI::GetFontFamily() { return CFontManager::GetInstance()->GetFontFamily(); }
// Returns the stored switch as is; OpenAnimation keeps it to TRUE or FALSE.
BOOL VelourUI::IsAnimationOpen() { return AnimationOpen(); }
// Any nonzero argument is normalised to TRUE before storing.
void VelourUI::OpenAnimation(BOOL open) { AnimationOpen() = open ? TRUE : FALSE; }

// ---- Strings and value texts. ----

std::wstring VelourUI::GetString(const std::wstring& id) { return CStringManager::GetInstance()->GetString(id); }
// The library flag is handed to the resource manager unchanged.
std::wstring VelourUI::GetStringResource(const std::wstring& resourceId, BOOL library) {
    return CResourceManager::GetInstance()->GetText(resourceId, library);
}
// This string member and those that follow forward their arguments to CStringHelper and return its
// result unchanged. Behaviour on empty text or out-of-range counts is the helper's.
int32_t VelourUI::StringCompare(const std::wstring& a, const std::wstring& b) { return CStringHelper::Compare(a, b); }
int32_t VelourUI::StringCompareNoCase(const std::wstring& a, const std::wstring& b) {
    return CStringHelper::CompareNoCase(a, b);
}
int32_t VelourUI::StringFind(const std::wstring& text, const std::wstring& sub) { return CStringHelper::Find(text, sub); }
int32_t VelourUI::StringFindNoCase(const std::wstring& text, const std::wstring& sub) {
    return CStringHelper::FindNoCase(text, sub);
}
int32_t VelourUI::StringReverseFind(const std::wstring& text, wchar_t ch) { return CStringHelper::ReverseFind(text, ch); }
std::wstring VelourUI::StringLeft(const std::wstring& text, int32_t count) { return CStringHelper::Left(text, count); }
std::wstring VelourUI::StringRight(const std::wstring& text, int32_t count) { return CStringHelper::Right(text, count); }
std::wstring VelourUI::StringMid(const std::wstring& text, int32_t first) { return CStringHelper::Mid(text, first); }
std::wstring VelourUI::StringMid(const std::wstring& text, int32_t first, int32_t count) {
    return CStringHelper::Mid(text, first, count);
}
void VelourUI::StringReplace(std::wstring& text, const std::wstring& from, const std::wstring& to) {
    CStringHelper::Replace(text, from, to);
}
void VelourUI::StringTrim(std::wstring& text, wchar_t ch) { CStringHelper::Trim(text, ch); }
void VelourUI::StringTrimLeft(std::wstring& text, wchar_t ch) { CStringHelper::TrimLeft(text, ch); }
void VelourUI::StringTrimRight(std::wstring& text, wchar_t ch) { CStringHelper::TrimRight(text, ch); }
void VelourUI::StringMakeLower(std::wstring& text) { CStringHelper::MakeLower(text); }
void VelourUI::StringMakeUpper(std::wstring& text) { CStringHelper::MakeUpper(text); }
void VelourUI::StringSplit(const std::wstring& text, const std::wstring& separator, std::vector<std::wstring>& out) {
    CStringHelper::Split(text, separator, out);
}
// Conversions between UTF-8, the multi-byte encoding and wide text, all done by CStringHelper.
std::wstring VelourUI::UTF8ToUnicode(const std::string& utf8) { return CStringHelper::UTF8ToUnicode(utf8); }
std::string VelourUI::UnicodeToUTF8(const std::wstring& text) { return CStringHelper::UnicodeToUTF8(text); }
std::wstring VelourUI::MultiByteToWideChar(const std::string& text) { return CStringHelper::MultiByteToWideChar(text); }
std::string VelourUI::WideCharToMultiByte(const std::wstring& text) { return CStringHelper::WideCharToMultiByte(text); }
// The unsigned value is cast to int64_t for the helper; values up to INT64_MAX pass through
// unchanged.
std::wstring VelourUI::IntToString(ULONGLONG value) {
    return CStringHelper::IntToString(static_cast<int64_t>(value));
}
int32_t VelourUI::StringToInt(const std::wstring& text) { return CStringHelper::StringToInt(text); }
// This facade member returns int32_t whatever the helper computes.
int32_t VelourUI::StringToLong(const std::wstring& text) { return CStringHelper::StringToLong(text); }
int64_t VelourUI::StringToInt64(const std::wstring& text) { return CStringHelper::StringToInt64(text); }

// A null format returns an empty text before va_start, so the variadic arguments are never read.
std::wstring VelourUI::StringFormat(const wchar_t* format, ...) {
    if (format == nullptr) return {};
    va_list args;
    // The argument list is started, used by one FormatV call and ended before returning.
    va_start(args, format);
    std::wstring text = CStringHelper::FormatV(format, args);
    va_end(args);
    return text;
}

// The int overload wraps value as BOOL, while the bool overload passes the bool itself, so each
// reaches a different helper overload.
std::wstring VelourUI::BoolToString(int value) { return CStringHelper::BoolToString(BOOL{value}); }
std::wstring VelourUI::BoolToString(bool value) { return CStringHelper::BoolToString(value); }
BOOL VelourUI::StringToBool(const std::wstring& text) { return CStringHelper::StringToBool(text); }
// Each to-text member has a matching parse member next to it; both directions live in
// CStringHelper.
std::wstring VelourUI::COLORREFToString(COLORREF color) { return CStringHelper::COLORREFToString(color); }
COLORREF VelourUI::StringToCOLORREF(const std::wstring& text) { return CStringHelper::StringToCOLORREF(text); }
std::wstring VelourUI::ColorToString(const plat::Color& color) { return CStringHelper::ColorToString(color); }
plat::Color VelourUI::StringToColor(const std::wstring& text) { return CStringHelper::StringToColor(text); }
std::wstring VelourUI::CharFormatToString(const CharFormat& format) { return CStringHelper::CharFormatToString(format); }
CharFormat VelourUI::StringToCharFormat(const std::wstring& text) { return CStringHelper::StringToCharFormat(text); }
std::wstring VelourUI::PointToString(const POINT& pt) { return CStringHelper::PointToString(pt); }
CPoint VelourUI::StringToPoint(const std::wstring& text) { return CStringHelper::StringToPoint(text); }
std::wstring VelourUI::RectToString(const RECT& rc) { return CStringHelper::RectToString(rc); }
CRect VelourUI::StringToRect(const std::wstring& text) { return CStringHelper::StringToRect(text); }
std::wstring VelourUI::SizeToString(const SIZE& size) { return CStringHelper::SizeToString(size); }
CSize VelourUI::StringToSize(const std::wstring& text) { return CStringHelper::StringToSize(text); }
// A hot key is kept as a virtual key plus modifiers; the parse member returns both through
// references.
std::wstring VelourUI::HotKeyToString(WORD virtualKey, WORD modifiers) {
    return CStringHelper::HotKeyToString(virtualKey, modifiers);
}
void VelourUI::StringToHotKey(const std::wstring& text, WORD& virtualKey, WORD& modifiers) {
    CStringHelper::StringToHotKey(text, virtualKey, modifiers);
}
std::vector<UINT> VelourUI::StringToDrag(const std::wstring& text) { return CStringHelper::StringToDrag(text); }

// ---- Drawing. ----

void VelourUI::DrawImage(HDC hdc, const RECT& rect, const std::wstring& id, int32_t frame, BOOL grey, BOOL stretch) {
    // The drawing members forward to CPaintHelper. Most come in pairs that take a colour either as
    // a resource id text or as a plat::Color.
    CPaintHelper::DrawImage(hdc, rect, id, frame, grey, stretch);
}
// This overload draws a plat::Image with a corner radius instead of an image id with frame, grey
// and stretch flags.
void VelourUI::DrawImage(HDC hdc, const RECT& rect, const plat::Image* image, int32_t radius) {
    CPaintHelper::DrawImage(hdc, rect, image, radius);
}
void VelourUI::DrawLine(HDC hdc, const std::wstring& color, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                        plat::DashStyle dash) {
    CPaintHelper::DrawLine(hdc, color, x1, y1, x2, y2, dash);
}
void VelourUI::DrawLine(HDC hdc, const plat::Color& color, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                        plat::DashStyle dash) {
    CPaintHelper::DrawLine(hdc, color, x1, y1, x2, y2, dash);
}
// The radius and corners mask are passed unchanged to the paint helper.
void VelourUI::DrawRect(HDC hdc, const RECT& rect, const std::wstring& color, int32_t radius, uint32_t corners) {
    CPaintHelper::DrawRect(hdc, rect, color, radius, corners);
}
void VelourUI::DrawRect(HDC hdc, const RECT& rect, const plat::Color& color, int32_t radius, uint32_t corners) {
    CPaintHelper::DrawRect(hdc, rect, color, radius, corners);
}
void VelourUI::DrawTextW(HDC hdc, const RECT& rect, const std::wstring& text, const std::wstring& fontId,
                         const std::wstring& color, UINT format) {
    CPaintHelper::DrawTextW(hdc, rect, text, fontId, color, format);
}
void VelourUI::DrawTextW(HDC hdc, const RECT& rect, const std::wstring& text, const std::wstring& fontId,
                         const plat::Color& color, UINT format) {
    CPaintHelper::DrawTextW(hdc, rect, text, fontId, color, format);
}
void VelourUI::FillRect(HDC hdc, const RECT& rect, const std::wstring& color, int32_t radius, uint32_t corners) {
    CPaintHelper::FillRect(hdc, rect, color, radius, corners);
}
void VelourUI::FillRect(HDC hdc, const RECT& rect, const plat::Color& color, int32_t radius, uint32_t corners) {
    CPaintHelper::FillRect(hdc, rect, color, radius, corners);
}
// The gradient overloads take two colours plus a plat::LinearGradientMode, again as ids or as
// plat::Color.
void VelourUI::FillRect(HDC hdc, const RECT& rect, const std::wstring& color1, const std::wstring& color2,
                        int32_t radius, uint32_t corners, plat::LinearGradientMode mode) {
    CPaintHelper::FillRect(hdc, rect, color1, color2, radius, corners, mode);
}
void VelourUI::FillRect(HDC hdc, const RECT& rect, const plat::Color& color1, const plat::Color& color2,
                        int32_t radius, uint32_t corners, plat::LinearGradientMode mode) {
    CPaintHelper::FillRect(hdc, rect, color1, color2, radius, corners, mode);
}
// The lock-draw-text and only-draw-text flags are held by CVelourUIHelper; these four members only
// set or read them.
void VelourUI::LockDrawText(BOOL lock) { CVelourUIHelper::LockDrawText(lock); }
BOOL VelourUI::IsLockDrawText() { return CVelourUIHelper::IsLockDrawText(); }
void VelourUI::OnlyDrawText(BOOL only) { CVelourUIHelper::OnlyDrawText(only); }
BOOL VelourUI::IsOnlyDrawText() { return CVelourUIHelper::IsOnlyDrawText(); }
// The measuring members pass the rect, the font id and the multi-line flag to CVelourUIHelper.
CSize VelourUI::MesureSize(const RECT& rect, const std::wstring& text, const std::wstring& fontId, BOOL multiLine) {
    return CVelourUIHelper::MesureSize(rect, text, fontId, multiLine);
}
std::wstring VelourUI::MesureText(const RECT& rect, const std::wstring& text, const std::wstring& fontId,
                                  BOOL multiLine, int32_t tail) {
    // tail is passed through unchanged to the helper.
    return CVelourUIHelper::MesureText(rect, text, fontId, multiLine, tail);
}
// The helper may hand back the bitmap's pixel pointer through bits.
HBITMAP VelourUI::CreateCompatibleBitmap(HDC hdc, int32_t width, int32_t height, void** bits) {
    return CVelourUIHelper::CreateCompatibleBitmap(hdc, width, height, bits);
}

// ---- Images and icons. ----

plat::Image* VelourUI::GetImage(const std::wstring& id) { return CResourceManager::GetInstance()->GetImage(id); }
// Frame counts, patches and sizes come from CImageManager, while GetImage above goes through
// CResourceManager.
int32_t VelourUI::GetImageFrameCount(const std::wstring& id) {
    return CImageManager::GetInstance()->GetImageFrameCount(id);
}
CPatch VelourUI::GetImagePatch(const std::wstring& id) { return CImageManager::GetInstance()->GetImagePatch(id); }
CSize VelourUI::GetImageSize(const std::wstring& id) { return CImageManager::GetInstance()->GetImageSize(id); }
plat::Image* VelourUI::CreateBitmapFromHBITMAP(HBITMAP bitmap) { return CVelourUIHelper::CreateBitmapFromHBITMAP(bitmap); }
// out receives the size the helper reports for the zoomed image.
plat::Image* VelourUI::ZoomImage(const plat::Image* image, const CSize& max, CSize& out) {
    return CVelourUIHelper::ZoomImage(image, max, out);
}
BOOL VelourUI::SaveImage(const plat::Image* image, const std::wstring& path) {
    return CVelourUIHelper::SaveImage(image, path);
}
// failure is optional and is passed straight to the helper.
BOOL VelourUI::SaveAsImage(const std::wstring& source, const std::wstring& target, std::wstring* failure) {
    return CVelourUIHelper::SaveAsImage(source, target, failure);
}
BOOL VelourUI::IsImage(const std::wstring& path) { return CVelourUIHelper::IsImage(path); }
// The reference overload passes the image's address to the pointer-taking helper.
BOOL VelourUI::IsGifImage(const plat::Image& image) { return CVelourUIHelper::IsGifImage(&image); }
BOOL VelourUI::IsGifImage(const std::wstring& path) { return CVelourUIHelper::IsGifImage(path); }
plat::Color VelourUI::GetColorFromBitmap(const plat::Image* bitmap) { return CVelourUIHelper::GetColorFromBitmap(bitmap); }
BOOL VelourUI::IsLightColor(const plat::Color& color) { return CVelourUIHelper::IsLightColor(color); }
BOOL VelourUI::GenFileIcon(const std::wstring& path, const std::wstring& pngPath, BOOL large) {
    return CVelourUIHelper::GenFileIcon(path, pngPath, large);
}
// Also used by WinMain to load the window class's large and small icons.
HICON VelourUI::LoadIconW(uint32_t id, const CSize& size) { return CVelourUIHelper::LoadIconW(id, size); }

// ---- XML and JSON. ----

BOOL VelourUI::FileToNode(CXMLNode& node, const std::wstring& path) { return CXMLHelper::FileToNode(node, path); }
void VelourUI::NodeToFile(const CXMLNode& node, const std::wstring& path) { CXMLHelper::NodeToFile(node, path); }
void VelourUI::StringToNode(CXMLNode& node, const std::wstring& text) { CXMLHelper::StringToNode(node, text); }
void VelourUI::NodeToString(const CXMLNode& node, std::wstring& text) { CXMLHelper::NodeToString(node, text); }
void VelourUI::IdToNode(CXMLNode& node, int32_t id) { CXMLHelper::IdToNode(node, id); }
std::wstring VelourUI::ObjectToString(const JsonObject& object, BOOL styled) {
    // styled is compared with FALSE, so any nonzero BOOL asks for styled output.
    return CJsonHelper::ObjectToString(object, styled != FALSE);
}
void VelourUI::StringToObject(JsonObject& object, const std::wstring& text) { CJsonHelper::StringToObject(object, text); }
std::wstring VelourUI::ValueToString(const JsonValue& value, BOOL styled) {
    return CJsonHelper::ValueToString(value, styled != FALSE);
}

// ---- Clipboard. ----

void VelourUI::SetTextToClipboard(const std::wstring& text, HWND owner, BOOL emptyFirst) {
    // owner and emptyFirst go unchanged to the helper, as in the other clipboard setters.
    CVelourUIHelper::SetTextToClipboard(text, owner, emptyFirst);
}
void VelourUI::SetXMLToClipboard(const std::wstring& text, HWND owner, BOOL emptyFirst) {
    CVelourUIHelper::SetXMLToClipboard(text, owner, emptyFirst);
}
std::wstring VelourUI::GetTextFromClipboard() { return CVelourUIHelper::GetTextFromClipboard(); }
std::wstring VelourUI::GetXMLFromClipboard() { return CVelourUIHelper::GetXMLFromClipboard(); }
void VelourUI::SetImageToClipboard(const std::wstring& path, HWND owner, BOOL emptyFirst) {
    CVelourUIHelper::SetImageToClipboard(path, owner, emptyFirst);
}
// Text, XML and image-path reads come from CVelourUIHelper unchanged.
std::wstring VelourUI::GetImagePathFromClipboard() { return CVelourUIHelper::GetImagePathFromClipboard(); }
int32_t VelourUI::GetFileFromClipboard(const plat::DragData* drop, std::vector<std::wstring>& files) {
    // With drag data, files are read from that drop; a null drop reads them from the clipboard
    // instead. The helper's count is returned either way.
    return drop != nullptr ? CVelourUIHelper::GetFileFromClipboard(drop, files)
                           : CVelourUIHelper::GetFileFromClipboard(files);
}

// ---- Monitors and windows. ----

CMonitor VelourUI::MonitorFromPoint(const CPoint& pt) { return CMonitorManager::GetInstance()->MonitorFromPoint(pt); }
// Monitor lookups by point, rect or window all go to the CMonitorManager instance.
CMonitor VelourUI::MonitorFromRect(const CRect& rect) { return CMonitorManager::GetInstance()->MonitorFromRect(rect); }
CMonitor VelourUI::MonitorFromWindow(HWND hwnd) { return CMonitorManager::GetInstance()->MonitorFromWindow(hwnd); }
CRect VelourUI::GetFullScreenRect() { return CMonitorManager::GetInstance()->GetFullScreenRect(); }
CRect VelourUI::GetParentWindowRect(HWND hwnd) { return CVelourUIHelper::GetParentWindowRect(hwnd); }
// The parent-window rect and URL opening are CVelourUIHelper's.
BOOL VelourUI::OpenURL(const std::wstring& address) { return CVelourUIHelper::OpenURL(address); }

// ---- Keys and hot keys. ----

BOOL VelourUI::IsAltKeyDown() { return CVelourUIHelper::IsAltKeyDown(); }
// Modifier and mouse-button state queries forward to CVelourUIHelper.
BOOL VelourUI::IsCtrlKeyDown() { return CVelourUIHelper::IsCtrlKeyDown(); }
BOOL VelourUI::IsShiftKeyDown() { return CVelourUIHelper::IsShiftKeyDown(); }
BOOL VelourUI::IsLeftKeyDown() { return CVelourUIHelper::IsLeftKeyDown(); }
// Hot keys are registered under a name, and UnRegHotKey takes that same name to remove one.
BOOL VelourUI::RegHotKey(uint32_t virtualKey, uint16_t modifiers, const std::wstring& name) {
    return CVelourUIHelper::RegHotKey(virtualKey, modifiers, name);
}
BOOL VelourUI::UnRegHotKey(const std::wstring& name) { return CVelourUIHelper::UnRegHotKey(name); }

}  // namespace UI
