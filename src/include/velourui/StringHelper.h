// Text conversions, string utilities and the parsers and printers of
// attribute values. Wide strings hold one code point per element, so every
// index and length counts code points. Byte strings are UTF-8 (which is also
// the system code page here).
#pragma once

#include "plat/color.h"
#include "plat/drawstyle.h"
#include "plat/types.h"
#include "velourui/Geometry.h"
#include "velourui/Types.h"

#include <cstdarg>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace UI {

class CStringHelper {
public:
    CStringHelper() = delete;

    // ---- Encodings. Bad UTF-8 bytes become U+FFFD; nothing throws. ----

    // Stops at the first zero byte; a leading byte-order mark stays as U+FEFF.
    static std::wstring UTF8ToUnicode(const std::string& utf8);
    // Stops at the first zero character.
    static std::string UnicodeToUTF8(const std::wstring& text);
    // System code page to wide: stops at the first zero and drops a leading U+FEFF.
    static std::wstring MultiByteToWideChar(const std::string& text);
    // Wide to the system code page; stops at the first zero character.
    static std::string WideCharToMultiByte(const std::wstring& text);

    // ---- Numbers and formatting. ----

    static std::wstring IntToString(int64_t value);
    // Decimal with leading white space and an optional sign; reading stops at
    // the first non-digit; no digits give 0; out-of-range values clamp.
    static int32_t StringToInt(const std::wstring& text);
    static int32_t StringToLong(const std::wstring& text);
    static int64_t StringToInt64(const std::wstring& text);

    // printf-style formatting with the wide conventions of the original
    // platform: "%s" and "%c" take a wide string and a wide character ("%S",
    // "%hs" and "%C" the narrow, UTF-8 forms), "%d" and "%ld" a 32-bit int,
    // "%I64d" and "%lld" a 64-bit one, "%Id" and "%zd" a pointer-sized one.
    // A null format, an empty result or a malformed format give "".
    // Arguments must be plain values: pass a std::wstring as .c_str().
    template <typename... Args>
    static std::wstring Format(const wchar_t* format, Args... args) {
        static_assert(((std::is_arithmetic_v<Args> || std::is_enum_v<Args> || std::is_pointer_v<Args> ||
                        std::is_null_pointer_v<Args>) && ...),
                      "Format takes numbers, characters and pointers; pass strings as .c_str()");
        return FormatVarArgs(format, args...);
    }
    static std::wstring FormatV(const wchar_t* format, va_list args);

    // ---- Comparison and search. ----

    // Ordinal by code point; negative, zero or positive.
    static int32_t Compare(const std::wstring& a, const std::wstring& b);
    static int32_t CompareNoCase(const std::wstring& a, const std::wstring& b);
    // Index of the first occurrence, -1 when absent; "" is found at 0.
    static int32_t Find(const std::wstring& text, const std::wstring& sub);
    static int32_t FindNoCase(const std::wstring& text, const std::wstring& sub);
    // How many characters follow the last occurrence of ch (0 when it is the
    // last character); -1 when ch does not occur.
    static int32_t ReverseFind(const std::wstring& text, wchar_t ch);

    // ---- In-place editing. ----

    // Replaces every occurrence of `from`, left to right, without looking
    // again at inserted text. An empty `from` changes nothing.
    static void Replace(std::wstring& text, const std::wstring& from, const std::wstring& to);
    // Remove every leading and/or trailing copy of ch.
    static void Trim(std::wstring& text, wchar_t ch);
    static void TrimLeft(std::wstring& text, wchar_t ch);
    static void TrimRight(std::wstring& text, wchar_t ch);
    // Simple one-to-one case mapping; stops at an embedded zero.
    static void MakeLower(std::wstring& text);
    static void MakeUpper(std::wstring& text);

    // ---- Slicing. ----

    static std::wstring Left(const std::wstring& text, int32_t count);
    static std::wstring Right(const std::wstring& text, int32_t count);
    // From `first` to the end; "" when first lies outside 0..length.
    static std::wstring Mid(const std::wstring& text, int32_t first);
    static std::wstring Mid(const std::wstring& text, int32_t first, int32_t count);

    // Appends the non-empty pieces between separators to `out` (never
    // cleared). An empty separator appends the whole text as one piece.
    static void Split(const std::wstring& text, const std::wstring& separator, std::vector<std::wstring>& out);

    // ---- Attribute values. Malformed values give fixed fallbacks. ----

    // TRUE only for exactly "true".
    static BOOL StringToBool(const std::wstring& text);
    static std::wstring BoolToString(BOOL value);
    static std::wstring BoolToString(bool value);

    // "a,r,g,b", "r,g,b", "AARRGGBB" or "RRGGBB"; anything else is opaque red.
    static plat::Color StringToColor(const std::wstring& text);
    static std::wstring ColorToString(const plat::Color& color);
    // "r,g,b"; anything else is 0.
    static COLORREF StringToCOLORREF(const std::wstring& text);
    static std::wstring COLORREFToString(COLORREF color);

    static CPoint StringToPoint(const std::wstring& text);
    static CSize StringToSize(const std::wstring& text);
    // "x,y,width,height"; a negative x or y becomes 0.
    static CRect StringToRect(const std::wstring& text);
    static CPatch StringToPatch(const std::wstring& text);
    static LayoutMargin StringToLayoutMargin(const std::wstring& text);
    static std::pair<int32_t, int32_t> StringToLongPair(const std::wstring& text);
    static std::wstring PointToString(const POINT& pt);
    static std::wstring SizeToString(const SIZE& size);
    // Written as left, top, width, height: the form StringToRect reads.
    static std::wstring RectToString(const RECT& rc);
    // "WrapContent" -1, "FillParent" -2, else pixels.
    static int32_t StringToLayoutWidthHeight(const std::wstring& text);

    static std::wstring CharFormatToString(const CharFormat& format);
    static CharFormat StringToCharFormat(const std::wstring& text);

    // Modifier flags: Shift 1, Ctrl 2, Alt 4.
    static std::wstring HotKeyToString(WORD virtualKey, WORD modifiers);
    static void StringToHotKey(const std::wstring& text, WORD& virtualKey, WORD& modifiers);
    static std::wstring GetModifiers(UINT modifiers);
    static std::wstring GetVirtualKeyCode(UINT virtualKey);

    static HorizontalAlignment StringToHorizontalAlignment(const std::wstring& text);
    static VerticalAlignment StringToVerticalAlignment(const std::wstring& text);
    static plat::StringAlignment StringToAlignment(const std::wstring& text);
    static plat::StringAlignment StringToLineAlignment(const std::wstring& text);
    static ArrowDirection StringToArrowDirection(const std::wstring& text);
    static PopupDirection StringToPopupDirection(const std::wstring& text);
    // A CornerMask bit set; "" means all four corners.
    static uint32_t StringToRoundMask(const std::wstring& text);
    static plat::DashStyle StringToDashStyle(const std::wstring& text);

    // ";"-separated "Text", "Bitmap", "File", "View", "XML" to clipboard
    // format numbers, in text order.
    static std::vector<UINT> StringToDrag(const std::wstring& text);

private:
    static std::wstring FormatVarArgs(const wchar_t* format, ...);
};

}  // namespace UI
