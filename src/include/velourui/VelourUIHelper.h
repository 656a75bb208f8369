// Static helpers of the library that hold no state of their own: animation
// schedules, bitmaps and images, text measuring and drawing.
#pragma once

#include <cstdint>
#include <vector>

#include <cstddef>
#include <string>

#include "plat/gdi.h"
#include "plat/hotkey.h"
#include "plat/types.h"
#include "plat/user.h"
#include "velourui/Geometry.h"

namespace plat {
class Color;
class DragData;
class Image;
}  // namespace plat

namespace UI {

class CVelourApplication;
class CVelourDialog;
class CVelourView;

// Modifier flags of a hot key as the hot-key edit view keeps them.
using ::HOTKEYF_ALT;
using ::HOTKEYF_CONTROL;
using ::HOTKEYF_SHIFT;

class CVelourUIHelper {
public:
    CVelourUIHelper() = delete;

    // The registered application object, or null.
    static CVelourApplication* GetApplication();

    // ---- Animation schedules: absolute positions, one per timer tick, the
    // last one being the target. ----

    // Sizes of a dialog opening (growing) or closing: steps 1, 2, 3, ...
    // played fast-first when growing and slow-first when shrinking.
    static std::vector<int32_t> GetDialogAnimationSteps(int32_t total, BOOL growing);
    // Positions from "from" to "to"; steps grow by one up to half the wheel
    // step and are played largest first. Empty when from equals to.
    static std::vector<int32_t> GetScrollSteps(int32_t from, int32_t to, int32_t wheelStep);
    // Offsets of a panel sliding away (size down to 0) or in (0 up to size).
    static std::vector<int32_t> GetSlideHideSteps(int32_t size);
    static std::vector<int32_t> GetSlideShowSteps(int32_t size);
    // Positions up to total, each one covering half of the distance left.
    static std::vector<int32_t> GetSwitchAnimationSteps(int32_t total);
    // The top offset of a new toast on the dialog: -1 when one of its toasts
    // already shows the text, else the first of 2, 37, 72, ... where a toast
    // of that height meets none of its toasts (a folded toast takes the rows
    // it covers).
    static int32_t GetToastOffset(CVelourDialog* dialog, const std::wstring& text, int32_t height = 32);

    // ---- Text. ----

    // The size of the text in the font: word-wrapped to the rect's width
    // with multiLine, else on one line (measured by the font manager).
    static CSize MesureSize(const RECT& rect, const std::wstring& text, const std::wstring& fontId, BOOL multiLine);
    // The text when it fits the rect, else its longest start that fits
    // followed by "..." and its last tail characters; empty for an empty rect.
    static std::wstring MesureText(const RECT& rect, const std::wstring& text, const std::wstring& fontId,
                                   BOOL multiLine, int32_t tail);
    // Coloured text blended by its coverage, for surfaces with alpha.
    static void DrawAlphaText(HDC hdc, const RECT& rect, const std::wstring& text, const std::wstring& fontId,
                              const plat::Color& color, UINT format);
    // Coloured text over a copy of the destination, made opaque.
    static void DrawOpaqueText(HDC hdc, const RECT& rect, const std::wstring& text, const std::wstring& fontId,
                               const plat::Color& color, UINT format);
    // Process-wide switches, both off at start: while LockDrawText is on the
    // paint helper draws no text; while OnlyDrawText is on it draws nothing
    // but text.
    static void LockDrawText(BOOL lock);
    static BOOL IsLockDrawText();
    static void OnlyDrawText(BOOL only);
    static BOOL IsOnlyDrawText();

    // ---- Colours. ----

    // (299 R + 587 G + 114 B + 500) / 1000 > 128; alpha is ignored.
    static BOOL IsLightColor(const plat::Color& color);

    // ---- Bitmaps and images. Images handed back are the caller's. ----

    // A 32-bit bitmap cleared to transparent, its rows top-down whatever the
    // sign of height (the drawing layer has top-down surfaces only); *bits,
    // when asked for, receives its pixels. Null on failure.
    static HBITMAP CreateCompatibleBitmap(HDC hdc, int32_t width, int32_t height, void** bits = nullptr);
    // A copy of a 32-bit bitmap; null on failure.
    static plat::Image* CreateBitmapFromHBITMAP(HBITMAP bitmap);
    // A packed DIB (BITMAPINFOHEADER or BITMAPCOREHEADER, colour table, rows)
    // of size bytes as a new 32-bit bitmap; 1, 4, 8, 24 and 32 bits per
    // pixel, uncompressed. Null for anything malformed or larger than the
    // given bytes.
    static HBITMAP DIBToBitmap(const void* dib, size_t size);
    // The image fitted into max (a 0 side: no limit on it): scaled when the
    // sides are at most 5:1, else a centre part. out receives the result's
    // size; null (and out = the image's size) when it already fits.
    static plat::Image* ZoomImage(const plat::Image* image, const CSize& max, CSize& out);
    // The average colour, opaque; opaque red for a missing or broken image.
    static plat::Color GetColorFromBitmap(const plat::Image* image);
    static BOOL IsLightArea(const RECT& rect, HDC hdc);
    static BYTE GetPixelAlpha(int32_t x, int32_t y, HDC hdc);
    // Turns the image upright by its EXIF orientation (3, 6 and 8).
    static void RotateImageByExif(plat::Image* image);
    static BOOL IsImage(const std::wstring& path);
    // At least two frames: an animation, whatever the file type.
    static BOOL IsGifImage(const plat::Image* image);
    static BOOL IsGifImage(const std::wstring& path);
    // The program resource "IMAGE" of that id, decoded; null when missing.
    static plat::Image* LoadImageResource(uint32_t id);
    // Encodes by the file name's extension ("png", "bmp", "jpg", "gif",
    // exactly; PNG otherwise), creating missing folders first. The file is
    // replaced whole or not at all; on failure *failure, when given, says
    // why in the user's words.
    static BOOL SaveImage(const plat::Image* image, const std::wstring& path, std::wstring* failure = nullptr);
    // Copies an animated source byte for byte to a ".gif" target, else
    // re-encodes it by the target's extension; failures as SaveImage.
    static BOOL SaveAsImage(const std::wstring& source, const std::wstring& target, std::wstring* failure = nullptr);
    // Copies the file byte for byte, replacing the target whole or not at
    // all; failures as SaveImage.
    static BOOL CopyFileReplacing(const std::wstring& source, const std::wstring& target,
                                  std::wstring* failure = nullptr);
    static BOOL SavePngImage(const plat::Image* image, const std::wstring& path);


    // One frame of the resource image "image\" + id: its width divided by
    // frames (0 meaning the whole width), its full height; (0, 0) for an
    // empty id or an image the resources lack.
    static CSize GetImageFrameSize(const std::wstring& id, uint32_t frames);

    // ---- Keys and the mouse buttons. ----

    // Down as of the message being handled.
    static BOOL IsAltKeyDown();
    static BOOL IsCtrlKeyDown();
    static BOOL IsShiftKeyDown();
    // Down now, or pressed since the last query.
    static BOOL IsLeftKeyDown();
    // The modifiers down as hot-key flags: HOTKEYF_ALT, HOTKEYF_CONTROL,
    // HOTKEYF_SHIFT.
    static uint16_t GetHotKeyModifiers();
    // FALSE for F1 to F24 and the numeric-keypad keys, which make hot keys
    // alone; TRUE for every other key.
    static BOOL IsKeyNeedModifier(uint32_t virtualKey);
    // The left button is down and the mouse went more than 2 pixels from the
    // press point (never (0, 0)) along either axis.
    static BOOL IsBeginDrag(const CPoint& pressPoint, const CPoint& currentPoint);
    // Registers a system-wide hot key under a name for the main window, which
    // then receives WM_HOTKEY with the name's atom as the id. A name
    // registered before is replaced; a name held by other code of the
    // process is refused. modifiers are HOTKEYF_ flags.
    static BOOL RegHotKey(uint32_t virtualKey, uint16_t modifiers, const std::wstring& name);
    // Removes a hot key registered under the name; FALSE when there is none.
    static BOOL UnRegHotKey(const std::wstring& name);
    // The window that receives hot keys (and library timers): the
    // application's main window, stored by the facade; null until then.
    static void SetMainHWND(HWND hwnd);
    static HWND GetMainHWND();

    // ---- Capture and windows. ----

    // Nested capture for a dialog's window: capturing the window that holds
    // it already counts up; another window starts again at 1. Both set the
    // arrow cursor.
    static void SetCapture(HWND hwnd);
    // Counts down for the window that holds it, releasing the capture at 0;
    // nothing for any other window.
    static void ReleaseCapture(HWND hwnd);
    // Shows (restoring a minimised window), raises, activates and focuses.
    static void SetForegroundWindow(HWND hwnd);
    // The rectangle to centre a dialog on: the window's rectangle, or its
    // monitor's when it is minimised, hidden or practically off the monitor;
    // the monitor under the cursor without a window.
    static CRect GetParentWindowRect(HWND hwnd);
    // Called by the modal loop's idle pass; does nothing.
    static void DoModalHook();
    // The update-command-UI pass: sends the dialog's update list to the
    // window (WM_COMMAND, ID_UPDATE_COMMAND_UI) and returns the result; with
    // an empty list sends nothing and returns nonzero.
    static LRESULT UpdateCommandUI(CVelourDialog* dialog, HWND hwnd);
    // The rect shrunk by the view's layout margin on every side.
    static CRect DeflateRectByMargin(const CVelourView* view, const CRect& rect);
    // Clears the selection of every edit view and edit list view under the
    // view; views that keep their children to themselves are not entered.
    static void ClearEditSelection(CVelourView* view);
    // The browser host's command window, null while there is none.
    static void SetBrowserHostWindow(HWND hwnd);
    static HWND GetBrowserHostWindow();

    // ---- Character filters: TRUE when every character belongs to the set
    // (also for an empty text). ----

    static BOOL IsNumber(const std::wstring& text);       // 0-9
    static BOOL IsLetter(const std::wstring& text);       // a-z A-Z
    static BOOL IsEnglishName(const std::wstring& text);  // space a-z A-Z
    static BOOL IsEmail(const std::wstring& text);        // _ - @ . a-z A-Z 0-9
    static BOOL IsMobile(const std::wstring& text);       // + - * 0-9
    static BOOL IsPhone(const std::wstring& text);        // - 0-9
    static BOOL IsPassword(const std::wstring& text);     // anything

    // ---- Identifiers, dates and numbers. ----

    // A new random GUID of 16 bytes; FALSE for a null destination.
    static BOOL CreateGuid(uint8_t* guid);
    // 32 lower-case hexadecimal digits of a new GUID, in memory order.
    static std::wstring CreateGuidString();
    // Seconds since 1970-01-01 UTC.
    static int64_t GetCurrentTime();
    // The local calendar date: full year, month 1-12, day 1-31.
    static void TimeToDate(int64_t time, int32_t& year, int32_t& month, int32_t& day);
    static int32_t GetCurrentYear();
    static int32_t GetCurrentMonth();
    // Decimal, with a "0" before numbers below 10.
    static std::wstring TwoDigitString(int32_t number);
    // The system version tests of the original platform: this system counts
    // as later than every version they name and is none of them.
    static BOOL IsWindows7();
    static int32_t GetWindowsVersion();
    static BOOL IsVistaOrLater();
    static BOOL IsXPOrEarlier();
    // 0 for 0; the first odd i up to 27 whose level holds count items, else 29.
    static int32_t GetOddLevel(int32_t count);

    // ---- Clipboard: plain text, the rich-edit XML, images and file lists.
    // Nothing is reported: a clipboard that cannot be opened or lacks the
    // format reads as empty and takes nothing. ----

    // The registered format numbers.
    static UINT GetHTMLClipboardFormat();
    static UINT GetViewClipboardFormat();
    static UINT GetXMLClipboardFormat();
    // Places the text; with emptyFirst the clipboard is emptied first (the
    // owner then owns it), else the text joins what is there.
    static void SetTextToClipboard(const std::wstring& text, HWND owner, BOOL emptyFirst);
    static void SetXMLToClipboard(const std::wstring& text, HWND owner, BOOL emptyFirst);
    static std::wstring GetTextFromClipboard();
    static std::wstring GetXMLFromClipboard();
    // The picture of an image file over opaque white, as a bitmap.
    static void SetImageToClipboard(const std::wstring& path, HWND owner, BOOL emptyFirst);
    // A copy of the clipboard's image owned by the caller, or null.
    static HBITMAP GetBitmapFromClipboard();
    // Appends up to 20 names of files that were copied (not cut) and returns
    // the list's size; 0 when the clipboard cannot be read or holds no files.
    static int32_t GetFileFromClipboard(std::vector<std::wstring>& files);
    // The same for the files of a drop (always taken as copied).
    static int32_t GetFileFromClipboard(const plat::DragData* drop, std::vector<std::wstring>& files);
    // An image file standing for the clipboard's image: the one file copied
    // with a web page's HTML, or a new PNG file (no extension) in the private
    // temporary folder made from a copied bitmap, removed when the program
    // ends. Empty when there is none.
    static std::wstring GetImagePathFromClipboard();

    // ---- Files and paths. Folders are separated by "/" (a "\\" is
    // accepted too when a path is split). ----

    // Full path of the running executable.
    static std::wstring GetModuleFileName();
    // Its folder with a trailing "/".
    static std::wstring GetCurModulePath();
    // A new name in this process's private temporary folder (made with mode
    // 0700 on first use): the folder and a fresh GUID, no extension. Empty
    // when the folder cannot be made.
    static std::wstring GetTempPathW();
    // The browser host's data folder: the user's cache folder and the module
    // name, no trailing "/" (the launcher creates it).
    static std::wstring GetBrowserHostTempDir();
    // The text after the last "." of the file name; empty when it has none.
    static std::wstring GetFileExt(const std::wstring& path);
    // The text after the last separator; the whole path without one.
    static std::wstring GetFileName(const std::wstring& path);
    // The file name without its extension.
    static std::wstring GetFileTitle(const std::wstring& path);
    // The text before the last separator; empty without one.
    static std::wstring GetFileDirectory(const std::wstring& path);
    // Size in bytes; 0 when the file cannot be read.
    static uint64_t GetFileSize(const std::wstring& path);
    // Something (a file or a folder) is there, or matches the path when it
    // holds wildcards ("*", "?"). FindFile also tells whether the first
    // match is a folder.
    static BOOL IsFileExist(const std::wstring& path);
    static BOOL FindFile(const std::wstring& path, BOOL& isFolder);
    // When something is at the path, the first free "title(n).ext" beside it
    // (n = 1 to 10000); FALSE, the path unchanged, when all are taken.
    static BOOL MakeUniqueFileName(std::wstring& path);
    // Creates the folder and its missing parents; TRUE when it is there.
    static BOOL CreateDirectory(const std::wstring& path);
    // An existing target is replaced only with overwrite; nothing is reported.
    static void CopyFile(const std::wstring& source, const std::wstring& target, BOOL overwrite);
    // Opens an http, https or mailto address with the desktop's handler;
    // FALSE for any other address or when no handler starts.
    static BOOL OpenURL(const std::wstring& address);
    // The program's "ICON" resource of that id at the given size, owned by
    // the caller; null when it is missing.
    static HICON LoadIconW(uint32_t id, const CSize& size);
    // The program's "XML" resource of that id as text (UTF-16 after FF FE,
    // else UTF-8); empty when missing.
    static std::wstring LoadXMLResource(int32_t id);

    // ---- Common dialogs. Filters are (label, pattern) pairs; patterns hold
    // wildcards separated by ";". ----

    struct FileFilter {
        std::wstring label;
        std::wstring pattern;
    };
    static std::vector<FileFilter> GetAllFilesFilter();
    static std::vector<FileFilter> GetImageFilesFilter();

    // The colour chooser over its owner; black preselects nothing. TRUE and
    // the colour (opaque) on OK; the colour stays on cancel.
    static BOOL ChooseColor(HWND owner, plat::Color& color, DWORD flags, const CPoint* at = nullptr);
    // Appends the chosen files. TRUE only when more than maxCount were
    // chosen: the list is then emptied.
    static BOOL OpenFileDialog(const std::wstring& titleId, const std::vector<FileFilter>& filters, int32_t maxCount,
                               HWND owner, std::vector<std::wstring>& files);
    static BOOL OpenAllFileDialog(const std::wstring& titleId, int32_t maxCount, HWND owner,
                                  std::vector<std::wstring>& files);
    static BOOL OpenImageFileDialog(const std::wstring& titleId, int32_t maxCount, HWND owner,
                                    std::vector<std::wstring>& files);
    // The chosen path, or empty on cancel. With the first filter selected
    // the default path's extension is added when the name lacks it.
    static std::wstring SaveAsDialog(const std::wstring& defaultPath, const std::vector<FileFilter>& filters,
                                     HWND owner);
    // The same with a filter of the default path's extension and all files.
    static std::wstring SaveFileDialog(const std::wstring& defaultPath, HWND owner);
    // Saving a picture: the name proposed is the source's title with ".gif"
    // (animated) or ".png", and the extension follows the chosen type.
    static std::wstring PicSaveAsDialog(const std::wstring& source, HWND owner, BOOL animated);
    // The chosen folder without trailing separators (the root stays "/"),
    // with one "/" added when trailing is set; empty on cancel.
    static std::wstring BrowseFolder(HWND owner, const std::wstring& title, const std::wstring& initialFolder,
                                     BOOL trailing);

    // ---- File-type icons. ----

    // Writes the desktop's icon of the path (32 x 32 when large, else 16 x
    // 16) as a PNG file: what the file system says for an existing file or
    // folder (an ".ico" file is its own icon), else its type's icon, else a
    // plain page. FALSE when no icon was found or the PNG was not written.
    static BOOL GenFileIcon(const std::wstring& path, const std::wstring& pngPath, BOOL large);
    // Saves an icon (a 32-bit bitmap with its own alpha) as PNG; FALSE for
    // null.
    static BOOL SaveIconAsPng(HBITMAP icon, const std::wstring& pngPath);
};

}  // namespace UI
