// The library's single public entry point for everything that is not a view:
// program start-up, the process-wide identity (instance, main window,
// application and module names), configuration, and the services of the
// resource, drawing, clipboard, monitor and key managers. Static members
// only; every member runs on the thread that called WinMain.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "plat/color.h"
#include "plat/drawstyle.h"
#include "plat/gdi.h"
#include "plat/types.h"
#include "plat/user.h"
#include "velourui/Geometry.h"
#include "velourui/MonitorManager.h"
#include "velourui/Types.h"

// The module instance a program hands to WinMain. Opaque: the library only
// keeps it and gives it back.
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;

namespace plat {
class DragData;
class Image;
enum class LinearGradientMode;
}  // namespace plat

namespace UI {

class CCopyDataPacketOut;
class CVelourDialog;
class CXMLNode;
class JsonObject;
class JsonValue;
enum ResType : int32_t;

class VelourUI {
public:
    VelourUI() = delete;

    // ---- Start-up and identity. ----

    // The whole life of the program: registers the window class
    // "VelourDialog" (0 at once when that fails), then drives the registered
    // application object through InitInstance, Run and ExitInstance. 1 after
    // Run, 0 without application object or when InitInstance fails.
    static int WinMain(HINSTANCE instance, const std::wstring& commandLine, int showCommand);
    static void SetDllInstance(HINSTANCE instance);
    static HINSTANCE GetInstance();
    // The main window, not owned: the caller keeps it alive or clears it.
    static void SetMainWnd(CVelourDialog* dialog);
    static CVelourDialog* GetMainWnd();
    // Its window handle; null while no main window is set.
    static HWND GetMainHWND();
    // Looked up as "IDS_APP_NAME" on first use and kept; an empty name makes
    // the next GetAppName look it up again.
    static void ChangeAppName(const std::wstring& name);
    static std::wstring GetAppName();
    // The stored name, else the running executable's file title.
    static void SetModuleName(const std::wstring& name);
    static std::wstring GetModuleName();
    // The application object's choice; ResTypeFile without one.
    static ResType GetResType();
    // The executable's folder with a trailing "/".
    static std::wstring GetCurModulePath();
    // A new unique path in the user's private temporary folder.
    static std::wstring GetTempPathW();
    static std::wstring GetVersion();
    static std::wstring GetVersionDate();
    // File name of the browser host program.
    static std::wstring GetCefExternal();

    // ---- Configuration. ----

    // Names and loads the application configuration file; a changed
    // "FontSizeChange" rebuilds the fonts.
    static void LoadConfig(const std::wstring& path);
    // TRUE and the value when the key exists, else FALSE and the value
    // untouched. The int form reads a boolean ("true").
    static BOOL GetAppConfig(const std::wstring& key, int& value);
    static BOOL GetAppConfig(const std::wstring& key, UINT& value);
    static BOOL GetAppConfig(const std::wstring& key, long& value);
    static BOOL GetAppConfig(const std::wstring& key, std::wstring& value);
    static BOOL GetAppConfig(const std::wstring& key, ULONGLONG& value);
    // Stores the value as text and rewrites the named file. The int form
    // stores a boolean ("true"/"false"); long values are 32-bit.
    static void SetAppConfig(const std::wstring& key, const std::wstring& value);
    static void SetAppConfig(const std::wstring& key, int value);
    static void SetAppConfig(const std::wstring& key, UINT value);
    static void SetAppConfig(const std::wstring& key, long value);
    static void SetAppConfig(const std::wstring& key, ULONGLONG value);
    // The read-only "value\config.xml" of the application's resources.
    static BOOL GetSysConfig(const std::wstring& key, int& value);
    static BOOL GetSysConfig(const std::wstring& key, UINT& value);
    static BOOL GetSysConfig(const std::wstring& key, long& value);
    static BOOL GetSysConfig(const std::wstring& key, std::wstring& value);
    static BOOL GetSysConfig(const std::wstring& key, ULONGLONG& value);

    // System configuration keys with their defaults.
    static std::wstring GetDialogBkgBottomColor();
    static std::wstring GetDialogBkgLineColor();
    // "DialogBorderColor" split at ",".
    static std::vector<std::wstring> GetDialogBorder();
    static std::wstring GetDialogCaptionAlignment();
    static std::wstring GetDialogCaptionFontStyle();
    static int32_t GetDialogRadius();
    static CPatch GetDialogShadowPatch();
    static int32_t GetDialogSysButtonRightOffset();
    static int32_t GetDialogSysButtonTopOffset();
    static int32_t GetDialogTitleHeight();
    static std::wstring GetMenuItemBkgImage();
    // "MenuItemHeight" plus twice the application's "FontSizeChange".
    static int32_t GetMenuItemHeight();
    static std::wstring GetMenuItemHotBkgColor();
    static std::wstring GetMenuItemHotTextColor();
    static int32_t GetMenuMinWidth();
    static int32_t GetMenuSeparatorHeight();
    static std::wstring GetMoreVelourURL();
    static BOOL IsAllowFullTransparentVelour();
    // Application configuration keys.
    static std::wstring GetLanguage();
    static int32_t GetFontSizeChange();

    // ---- Velour, fonts, colours and the animation switch. ----

    // Switches without storing the choice; every library window repaints.
    static void ChangeVelour(const std::wstring& name);
    // Loads the user's velours from the folder (one trailing separator).
    static void LoadVelour(const std::wstring& directory);
    // Stores "FontSizeChange" and always rebuilds the fonts.
    static void ChangeFontSize(int32_t change);
    static plat::Color GetColor(const std::wstring& id);
    static HFONT GetFont(const std::wstring& id);
    static std::wstring GetFontFamily();
    // Whether dialogs play their closing animation; on at start.
    static BOOL IsAnimationOpen();
    static void OpenAnimation(BOOL open);

    // ---- Strings and value texts. ----

    static std::wstring GetString(const std::wstring& id);
    static std::wstring GetStringResource(const std::wstring& resourceId, BOOL library);
    static int32_t StringCompare(const std::wstring& a, const std::wstring& b);
    static int32_t StringCompareNoCase(const std::wstring& a, const std::wstring& b);
    static int32_t StringFind(const std::wstring& text, const std::wstring& sub);
    static int32_t StringFindNoCase(const std::wstring& text, const std::wstring& sub);
    static int32_t StringReverseFind(const std::wstring& text, wchar_t ch);
    static std::wstring StringLeft(const std::wstring& text, int32_t count);
    static std::wstring StringRight(const std::wstring& text, int32_t count);
    static std::wstring StringMid(const std::wstring& text, int32_t first);
    static std::wstring StringMid(const std::wstring& text, int32_t first, int32_t count);
    static void StringReplace(std::wstring& text, const std::wstring& from, const std::wstring& to);
    static void StringTrim(std::wstring& text, wchar_t ch);
    static void StringTrimLeft(std::wstring& text, wchar_t ch);
    static void StringTrimRight(std::wstring& text, wchar_t ch);
    static void StringMakeLower(std::wstring& text);
    static void StringMakeUpper(std::wstring& text);
    static void StringSplit(const std::wstring& text, const std::wstring& separator,
                            std::vector<std::wstring>& out);
    static std::wstring UTF8ToUnicode(const std::string& utf8);
    static std::string UnicodeToUTF8(const std::wstring& text);
    static std::wstring MultiByteToWideChar(const std::string& text);
    static std::string WideCharToMultiByte(const std::wstring& text);
    // Printed as a signed number of the same 64 bits.
    static std::wstring IntToString(ULONGLONG value);
    static int32_t StringToInt(const std::wstring& text);
    static int32_t StringToLong(const std::wstring& text);
    static int64_t StringToInt64(const std::wstring& text);
    // printf-style with the wide conventions ("%s" takes a wide string):
    // pass strings as .c_str(). A null format or an empty result gives "".
    static std::wstring StringFormat(const wchar_t* format, ...);
    static std::wstring BoolToString(int value);
    static std::wstring BoolToString(bool value);
    static BOOL StringToBool(const std::wstring& text);
    static std::wstring COLORREFToString(COLORREF color);
    static COLORREF StringToCOLORREF(const std::wstring& text);
    static std::wstring ColorToString(const plat::Color& color);
    static plat::Color StringToColor(const std::wstring& text);
    static std::wstring CharFormatToString(const CharFormat& format);
    static CharFormat StringToCharFormat(const std::wstring& text);
    static std::wstring PointToString(const POINT& pt);
    static CPoint StringToPoint(const std::wstring& text);
    static std::wstring RectToString(const RECT& rc);
    static CRect StringToRect(const std::wstring& text);
    static std::wstring SizeToString(const SIZE& size);
    static CSize StringToSize(const std::wstring& text);
    static std::wstring HotKeyToString(WORD virtualKey, WORD modifiers);
    static void StringToHotKey(const std::wstring& text, WORD& virtualKey, WORD& modifiers);
    static std::vector<UINT> StringToDrag(const std::wstring& text);

    // ---- Drawing. ----

    static void DrawImage(HDC hdc, const RECT& rect, const std::wstring& id, int32_t frame = 0, BOOL grey = FALSE,
                          BOOL stretch = FALSE);
    // The image scaled into the rect; with a radius (the rect then has the
    // image's size) the corners are rounded.
    static void DrawImage(HDC hdc, const RECT& rect, const plat::Image* image, int32_t radius = 0);
    static void DrawLine(HDC hdc, const std::wstring& color, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                         plat::DashStyle dash);
    static void DrawLine(HDC hdc, const plat::Color& color, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                         plat::DashStyle dash);
    static void DrawRect(HDC hdc, const RECT& rect, const std::wstring& color, int32_t radius = 0,
                         uint32_t corners = 15);
    static void DrawRect(HDC hdc, const RECT& rect, const plat::Color& color, int32_t radius = 0,
                         uint32_t corners = 15);
    static void DrawTextW(HDC hdc, const RECT& rect, const std::wstring& text, const std::wstring& fontId,
                          const std::wstring& color, UINT format);
    static void DrawTextW(HDC hdc, const RECT& rect, const std::wstring& text, const std::wstring& fontId,
                          const plat::Color& color, UINT format);
    static void FillRect(HDC hdc, const RECT& rect, const std::wstring& color, int32_t radius = 0,
                         uint32_t corners = 15);
    static void FillRect(HDC hdc, const RECT& rect, const plat::Color& color, int32_t radius = 0,
                         uint32_t corners = 15);
    static void FillRect(HDC hdc, const RECT& rect, const std::wstring& color1, const std::wstring& color2,
                         int32_t radius, uint32_t corners, plat::LinearGradientMode mode);
    static void FillRect(HDC hdc, const RECT& rect, const plat::Color& color1, const plat::Color& color2,
                         int32_t radius, uint32_t corners, plat::LinearGradientMode mode);
    static void LockDrawText(BOOL lock);
    static BOOL IsLockDrawText();
    static void OnlyDrawText(BOOL only);
    static BOOL IsOnlyDrawText();
    static CSize MesureSize(const RECT& rect, const std::wstring& text, const std::wstring& fontId, BOOL multiLine);
    static std::wstring MesureText(const RECT& rect, const std::wstring& text, const std::wstring& fontId,
                                   BOOL multiLine, int32_t tail);
    static HBITMAP CreateCompatibleBitmap(HDC hdc, int32_t width, int32_t height, void** bits = nullptr);

    // ---- Images and icons. Images handed back by GetImage belong to the
    // resource cache; the others are the caller's. ----

    static plat::Image* GetImage(const std::wstring& id);
    static int32_t GetImageFrameCount(const std::wstring& id);
    static CPatch GetImagePatch(const std::wstring& id);
    static CSize GetImageSize(const std::wstring& id);
    static plat::Image* CreateBitmapFromHBITMAP(HBITMAP bitmap);
    static plat::Image* ZoomImage(const plat::Image* image, const CSize& max, CSize& out);
    static BOOL SaveImage(const plat::Image* image, const std::wstring& path);
    // On failure *failure, when given, says why in the user's words.
    static BOOL SaveAsImage(const std::wstring& source, const std::wstring& target, std::wstring* failure = nullptr);
    static BOOL IsImage(const std::wstring& path);
    static BOOL IsGifImage(const plat::Image& image);
    static BOOL IsGifImage(const std::wstring& path);
    static plat::Color GetColorFromBitmap(const plat::Image* bitmap);
    static BOOL IsLightColor(const plat::Color& color);
    static BOOL GenFileIcon(const std::wstring& path, const std::wstring& pngPath, BOOL large);
    static HICON LoadIconW(uint32_t id, const CSize& size);

    // ---- XML and JSON. ----

    static BOOL FileToNode(CXMLNode& node, const std::wstring& path);
    static void NodeToFile(const CXMLNode& node, const std::wstring& path);
    static void StringToNode(CXMLNode& node, const std::wstring& text);
    static void NodeToString(const CXMLNode& node, std::wstring& text);
    static void IdToNode(CXMLNode& node, int32_t id);
    static std::wstring ObjectToString(const JsonObject& object, BOOL styled);
    static void StringToObject(JsonObject& object, const std::wstring& text);
    static std::wstring ValueToString(const JsonValue& value, BOOL styled);

    // ---- Clipboard. ----

    static void SetTextToClipboard(const std::wstring& text, HWND owner, BOOL emptyFirst);
    static void SetXMLToClipboard(const std::wstring& text, HWND owner, BOOL emptyFirst);
    static std::wstring GetTextFromClipboard();
    static std::wstring GetXMLFromClipboard();
    static void SetImageToClipboard(const std::wstring& path, HWND owner, BOOL emptyFirst);
    static std::wstring GetImagePathFromClipboard();
    // The files of a drop, or of the clipboard when drop is null.
    static int32_t GetFileFromClipboard(const plat::DragData* drop, std::vector<std::wstring>& files);

    // ---- Monitors and windows. ----

    static CMonitor MonitorFromPoint(const CPoint& pt);
    static CMonitor MonitorFromRect(const CRect& rect);
    static CMonitor MonitorFromWindow(HWND hwnd);
    static CRect GetFullScreenRect();
    static CRect GetParentWindowRect(HWND hwnd);
    static void SetForegroundWindow(CVelourDialog* dialog);
    // FALSE when minimised; else whether the window is active or in front.
    static BOOL IsForegroundWindow(CVelourDialog* dialog);
    static BOOL OpenURL(const std::wstring& address);

    // ---- Keys and hot keys. ----

    static BOOL IsAltKeyDown();
    static BOOL IsCtrlKeyDown();
    static BOOL IsShiftKeyDown();
    static BOOL IsLeftKeyDown();
    static BOOL RegHotKey(uint32_t virtualKey, uint16_t modifiers, const std::wstring& name);
    static BOOL UnRegHotKey(const std::wstring& name);

    // ---- Browser host messages and frame buffers. ----

    // Sends the packet's bytes as WM_COPYDATA (data code = code, wParam 0)
    // and returns the receiver's result.
    static LRESULT SendCopyDataMessage(HWND hwnd, DWORD code, CCopyDataPacketOut& packet);
    // Copy a whole frame (one rect covering it) or its dirty rects out of /
    // into the shared frame buffer of a browser id. 4 bytes a pixel.
    static BOOL GetMapFileBuffer(int32_t browserId, void* pixels, const std::list<CRect>& rects, int32_t width,
                                 int32_t height);
    static BOOL SetMapFileBuffer(int32_t browserId, const void* pixels, const std::list<CRect>& rects,
                                 int32_t width, int32_t height);
};

}  // namespace UI
