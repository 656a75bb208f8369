// The clipboard in the Win32 model: open it for an owner window, empty it to
// take it over, place formats one by one (each adds to what is there), read
// formats back while it is open, and close it again. Data placed is copied
// (a bitmap is taken over); data read is a copy owned by the caller.
//
// Two backends, chosen once at first use like the window layer's:
// VELOUR_BACKEND=headless|gtk, by default gtk when a display is reachable.
// gtk is the X11 CLIPBOARD selection; headless is a clipboard inside the
// process that tests can inspect (plat/clipboard_headless.h).
//
// Whatever is read comes from another program: sizes are checked, nothing in
// it is used as a pointer. Payloads that name an object of this process are
// tokens resolved by ResolveLocalObjectPayload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plat/gdi.h"
#include "plat/types.h"

// Standard format numbers.
constexpr UINT CF_TEXT = 1;          // the text, read as UTF-8 where bytes are needed
constexpr UINT CF_BITMAP = 2;        // an image
constexpr UINT CF_DIB = 8;           // the same image
constexpr UINT CF_UNICODETEXT = 13;  // the text
constexpr UINT CF_HDROP = 15;        // a list of files

// Drop effects, as carried by the "Preferred DropEffect" format.
constexpr DWORD DROPEFFECT_NONE = 0;
constexpr DWORD DROPEFFECT_COPY = 1;
constexpr DWORD DROPEFFECT_MOVE = 2;
constexpr DWORD DROPEFFECT_LINK = 4;

namespace plat {

// Registered format names the clipboard itself understands.
inline constexpr wchar_t kHtmlClipboardFormatName[] = L"HTML Format";
inline constexpr wchar_t kDropEffectClipboardFormatName[] = L"Preferred DropEffect";

// ---------------------------------------------------------------------------
// Registered formats: a process-wide table that gives each name a number
// from 0xC000 up, the same number for the same name for the whole run.

constexpr UINT kFirstRegisteredClipboardFormat = 0xC000;
constexpr UINT kLastRegisteredClipboardFormat = 0xFFFF;

// The number of a name (matched exactly), registering it on first use. 0 for
// an empty name or when every number is taken.
UINT RegisterClipboardFormat(std::wstring_view name);
// The number of an already registered name, else 0.
UINT FindClipboardFormat(std::wstring_view name);
// The name registered under a number, else "".
std::wstring GetClipboardFormatName(UINT format);

// ---------------------------------------------------------------------------
// Open, empty, close. One thread only (the one that runs the windows).

// Opens the clipboard for this process. FALSE while it is open for another
// window, or held open by another program. Opening it again for the window
// that has it open succeeds.
BOOL OpenClipboard(HWND owner);
// FALSE when it was not open.
BOOL CloseClipboard();
// Removes every format and makes the window that opened it the owner (null
// when it was opened without one). Needs the clipboard open.
BOOL EmptyClipboard();
// The window of this process that owns the clipboard, else null (nobody, or
// another program).
HWND GetClipboardOwner();
// Whether a format can be read. CF_TEXT and CF_UNICODETEXT stand for the
// same text, CF_BITMAP and CF_DIB for the same image. Works without opening.
BOOL IsClipboardFormatAvailable(UINT format);

// ---------------------------------------------------------------------------
// Placing and reading. Every setter needs the clipboard open, replaces the
// format when it is there already, keeps all other formats, and returns
// FALSE (placing nothing) for a format it does not carry. Every getter needs
// the clipboard open and returns nothing when the format is missing.

// Text under CF_UNICODETEXT / CF_TEXT, or under a registered format (kept as
// UTF-8 bytes, so that other programs can read it).
BOOL SetClipboardText(UINT format, std::wstring_view text);
// Text of those formats, up to its first NUL.
std::optional<std::wstring> GetClipboardText(UINT format);

// Bytes under a registered format. "HTML Format" is the desktop's HTML
// ("text/html"); "Preferred DropEffect" is a 32-bit little-endian value.
BOOL SetClipboardData(UINT format, const void* data, size_t size);
std::optional<std::vector<uint8_t>> GetClipboardData(UINT format);

// An image under CF_BITMAP / CF_DIB. The clipboard takes the bitmap over,
// whatever the result: the caller must not use or delete it afterwards.
BOOL SetClipboardBitmap(HBITMAP bitmap);
// A new 32-bit DIB section with the clipboard's image, owned by the caller;
// null when there is none.
HBITMAP GetClipboardBitmap();

// Full paths of files under CF_HDROP; only absolute paths are accepted. A
// drop effect other than DROPEFFECT_NONE is placed as "Preferred DropEffect"
// too (DROPEFFECT_MOVE for files that were cut).
BOOL SetClipboardFiles(const std::vector<std::wstring>& paths, DWORD dropEffect);
std::optional<std::vector<std::wstring>> GetClipboardFiles();
// The "Preferred DropEffect" value, when the clipboard carries one.
std::optional<DWORD> GetClipboardDropEffect();

// "headless" or "gtk".
const char* GetClipboardBackendName();

// ---------------------------------------------------------------------------
// Payloads that name an object of this process (a dragged view). The payload
// carries a token, never the address: it resolves only in the process that
// made it and only while the object has not been forgotten.

// A payload naming the object (the same token for the same object).
std::vector<uint8_t> MakeLocalObjectPayload(const void* object);
// The object a payload names, or null for anything else: a foreign or stale
// token, a payload of another process, a wrong size.
void* ResolveLocalObjectPayload(const void* data, size_t size);
inline void* ResolveLocalObjectPayload(const std::vector<uint8_t>& payload) {
    return ResolveLocalObjectPayload(payload.data(), payload.size());
}
// Called when the object goes away: its payloads resolve to null from now on.
void ForgetLocalObject(const void* object);

}  // namespace plat
