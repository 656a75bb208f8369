// Attribute-value parsers and printers of CStringHelper. Every parser is
// forgiving: a malformed value gives a fixed fallback; unknown keywords, where
// callers should have written a known one, also raise a debug assertion.
#include "velourui/StringHelper.h"

#include "plat/debug.h"
#include "velourui/ClipboardFormats.h"
#include "velourui/FontManager.h"

#include <algorithm>

namespace UI {

namespace {

// Wraps CStringHelper::Split so each parser gets its items as a returned vector; every parser
// below decides by the item count, so a value with too many or too few separators takes the
// fallback.
std::vector<std::wstring> Items(const std::wstring& text, const wchar_t* separator) {
    std::vector<std::wstring> items;
    CStringHelper::Split(text, separator, items);
    return items;
}

// Keeps only the low 8 bits of the parsed integer, so a channel outside 0..255 wraps instead of
// clamping: 256 reads 0, 300 reads 44 and -1 reads 255.
BYTE LowByte(const std::wstring& item) { return static_cast<BYTE>(CStringHelper::StringToInt(item) & 0xFF); }

// The C locale's white-space set: space plus tab, line feed, vertical tab, form feed and carriage
// return.
bool IsCSpace(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }

// Value of one hex digit in either case, or -1 for any other character, which is how ScanHexPair
// finds where the digits end.
int HexDigit(wchar_t c) {
    if (c >= L'0' && c <= L'9') return static_cast<int>(c - L'0');
    if (c >= L'a' && c <= L'f') return static_cast<int>(c - L'a' + 10);
    if (c >= L'A' && c <= L'F') return static_cast<int>(c - L'A' + 10);
    return -1;
}

// Reads one two-character pair as the C runtime's "%x" scan would: leading
// white space, an optional sign and "0x" prefix, then hex digits. Only the
// low 8 bits of the result count; a pair without digits reads 0.
BYTE ScanHexPair(const std::wstring& pair) {
    size_t i = 0;
    const size_t n = pair.size();
    while (i < n && IsCSpace(pair[i])) ++i;
    bool negative = false;
    if (i < n && (pair[i] == L'+' || pair[i] == L'-')) {
        negative = pair[i] == L'-';
        ++i;
    }
    // The prefix is skipped only when a hex digit follows it; "0x" alone reads its 0 and stops at
    // the x, giving 0.
    if (i + 2 < n && pair[i] == L'0' && (pair[i + 1] == L'x' || pair[i + 1] == L'X') && HexDigit(pair[i + 2]) >= 0)
        i += 2;
    uint32_t value = 0;
    bool any = false;
    // Scanning stops at the first non-digit: "ff" gives 255, " f" gives 15 and "g1" gives 0.
    for (; i < n && HexDigit(pair[i]) >= 0; ++i) {
        value = value * 16 + static_cast<uint32_t>(HexDigit(pair[i]));
        any = true;
    }
    if (!any) return 0;
    // Negation wraps in unsigned arithmetic, so "-1" reads 1, becomes 0xFFFFFFFF and keeps 255.
    if (negative) value = 0u - value;
    return static_cast<BYTE>(value & 0xFF);
}

}  // namespace

// ---- Booleans ----

BOOL CStringHelper::StringToBool(const std::wstring& text) { return text == L"true" ? TRUE : FALSE; }

// Any nonzero BOOL prints "true"; StringToBool matches only that exact, case-sensitive word, so
// "True" or "1" read back as FALSE.
std::wstring CStringHelper::BoolToString(BOOL value) { return value ? L"true" : L"false"; }

std::wstring CStringHelper::BoolToString(bool value) { return value ? L"true" : L"false"; }

// ---- Colours ----

plat::Color CStringHelper::StringToColor(const std::wstring& text) {
    // Comma lists are tried before the hex forms: four numbers are alpha, red, green and blue in
    // the order ColorToString writes them, and three numbers get alpha 255.
    const auto items = Items(text, L",");
    if (items.size() == 4) return plat::Color(LowByte(items[0]), LowByte(items[1]), LowByte(items[2]), LowByte(items[3]));
    if (items.size() == 3) return plat::Color(255, LowByte(items[0]), LowByte(items[1]), LowByte(items[2]));
    // Otherwise an 8-character text is read as hex pairs AARRGGBB and a 6-character one as RRGGBB
    // with alpha 255, e.g. "80FF0000" gives alpha 128 and red 255.
    if (text.size() == 8) {
        return plat::Color(ScanHexPair(text.substr(0, 2)), ScanHexPair(text.substr(2, 2)),
                           ScanHexPair(text.substr(4, 2)), ScanHexPair(text.substr(6, 2)));
    }
    if (text.size() == 6)
        return plat::Color(255, ScanHexPair(text.substr(0, 2)), ScanHexPair(text.substr(2, 2)),
                           ScanHexPair(text.substr(4, 2)));
    // Anything else, the empty string included, gives alpha 255, red 255, green 0 and blue 0.
    return plat::Color(255, 255, 0, 0);
}

std::wstring CStringHelper::ColorToString(const plat::Color& color) {
    // Writes the four-number comma form, which StringToColor reads back unchanged.
    return Format(L"%d,%d,%d,%d", color.GetA(), color.GetR(), color.GetG(), color.GetB());
}

COLORREF CStringHelper::StringToCOLORREF(const std::wstring& text) {
    const auto items = Items(text, L",");
    // Any count but exactly three items gives 0, black; unlike StringToColor there is no hex form.
    if (items.size() != 3) return 0;
    return RGB(LowByte(items[0]), LowByte(items[1]), LowByte(items[2]));
}

std::wstring CStringHelper::COLORREFToString(COLORREF color) {
    return Format(L"%d,%d,%d", GetRValue(color), GetGValue(color), GetBValue(color));
}

// ---- Geometry ----

CPoint CStringHelper::StringToPoint(const std::wstring& text) {
    const auto items = Items(text, L",");
    // Any count but exactly two items gives a default CPoint; StringToSize and StringToLongPair
    // fall back the same way.
    if (items.size() != 2) return CPoint();
    return CPoint(StringToLong(items[0]), StringToLong(items[1]));
}

CSize CStringHelper::StringToSize(const std::wstring& text) {
    const auto items = Items(text, L",");
    if (items.size() != 2) return CSize();
    return CSize(StringToLong(items[0]), StringToLong(items[1]));
}

CRect CStringHelper::StringToRect(const std::wstring& text) {
    const auto items = Items(text, L",");
    // Items are left, top, width and height, the form RectToString writes; left and top are
    // clamped to 0 but the size is not, e.g. "-5,10,100,20" gives left 0, top 10, right 100 and
    // bottom 30.
    if (items.size() != 4) return CRect();
    const LONG left = std::max<LONG>(StringToLong(items[0]), 0);
    const LONG top = std::max<LONG>(StringToLong(items[1]), 0);
    return CRect(POINT{left, top}, SIZE{StringToLong(items[2]), StringToLong(items[3])});
}

CPatch CStringHelper::StringToPatch(const std::wstring& text) {
    const auto items = Items(text, L",");
    // Four items fill the fields in declaration order; any other count gives a default CPatch, as
    // StringToLayoutMargin does below.
    if (items.size() != 4) return CPatch();
    return CPatch{StringToLong(items[0]), StringToLong(items[1]), StringToLong(items[2]), StringToLong(items[3])};
}

LayoutMargin CStringHelper::StringToLayoutMargin(const std::wstring& text) {
    const auto items = Items(text, L",");
    if (items.size() != 4) return LayoutMargin();
    return LayoutMargin{StringToLong(items[0]), StringToLong(items[1]), StringToLong(items[2]),
                        StringToLong(items[3])};
}

std::pair<int32_t, int32_t> CStringHelper::StringToLongPair(const std::wstring& text) {
    const auto items = Items(text, L",");
    if (items.size() != 2) return {0, 0};
    return {StringToLong(items[0]), StringToLong(items[1])};
}

std::wstring CStringHelper::PointToString(const POINT& pt) { return Format(L"%d,%d", pt.x, pt.y); }

std::wstring CStringHelper::SizeToString(const SIZE& size) { return Format(L"%d,%d", size.cx, size.cy); }

std::wstring CStringHelper::RectToString(const RECT& rc) {
    const CRect r(rc);
    // Goes through CRect for Width and Height, so the text holds origin and size rather than right
    // and bottom.
    return Format(L"%d,%d,%d,%d", r.left, r.top, r.Width(), r.Height());
}

int32_t CStringHelper::StringToLayoutWidthHeight(const std::wstring& text) {
    // The two keywords are exact and case-sensitive; any other text is read as a number.
    if (text == L"WrapContent") return WrapContent;
    if (text == L"FillParent") return FillParent;
    return StringToLong(text);
}

// ---- Fonts ----

std::wstring CStringHelper::CharFormatToString(const CharFormat& format) {
    std::wstring text;
    // Each item is key|value and items are joined with ';', the two separators StringToCharFormat
    // splits on.
    text += L"Bold|" + BoolToString(format.Bold) + L";";
    text += L"Italic|" + BoolToString(format.Italic) + L";";
    text += L"Underline|" + BoolToString(format.Underline) + L";";
    text += L"Strikeout|" + BoolToString(format.Strikeout) + L";";
    text += L"FixedSize|" + BoolToString(format.FixedSize) + L";";
    text += L"Size|" + IntToString(format.Size) + L";";
    // Family comes last with no trailing ';'; an empty family writes "Family|", which the parser
    // turns into the font manager's default family.
    text += L"Family|" + format.Family;
    return text;
}

CharFormat CStringHelper::StringToCharFormat(const std::wstring& text) {
    // Starts from a default CharFormat, so keys left out keep their defaults and a repeated key's
    // last value wins.
    CharFormat format;
    for (const auto& item : Items(text, L";")) {
        const auto parts = Items(item, L"|");
        if (parts.size() == 2) {
            const std::wstring& key = parts[0];
            const std::wstring& value = parts[1];
            // Keys are matched case-sensitively; an unknown key asserts but does not stop the
            // remaining items.
            if (key == L"Bold") format.Bold = StringToBool(value);
            else if (key == L"Italic") format.Italic = StringToBool(value);
            else if (key == L"Underline") format.Underline = StringToBool(value);
            else if (key == L"Strikeout") format.Strikeout = StringToBool(value);
            else if (key == L"FixedSize") format.FixedSize = StringToBool(value);
            else if (key == L"Size") format.Size = StringToLong(value);
            else if (key == L"Family") format.Family = value;
            else VELOUR_ASSERT(false && "unknown font description item");
        } else if (item == L"Family|") {
            // How an empty family is written: the default family.
            format.Family = CFontManager::GetInstance()->GetFontFamily();
        } else {
            // An item that does not split into exactly two parts, other than "Family|", asserts
            // and is skipped.
            VELOUR_ASSERT(false && "malformed font description item");
        }
    }
    return format;
}

// ---- Hot keys ----

std::wstring CStringHelper::HotKeyToString(WORD virtualKey, WORD modifiers) {
    // An unset hot key writes the empty string, which StringToHotKey reads back as 0,0 because it
    // does not hold two items.
    if (virtualKey == 0 && modifiers == 0) return {};
    return Format(L"%d,%d", virtualKey, modifiers);
}

void CStringHelper::StringToHotKey(const std::wstring& text, WORD& virtualKey, WORD& modifiers) {
    const auto items = Items(text, L",");
    if (items.size() != 2) {
        virtualKey = 0;
        modifiers = 0;
        return;
    }
    // Both values are cast to WORD, keeping their low 16 bits.
    virtualKey = static_cast<WORD>(StringToInt(items[0]));
    modifiers = static_cast<WORD>(StringToInt(items[1]));
}

std::wstring CStringHelper::GetModifiers(UINT modifiers) {
    // Matches the whole value with bit 1 as Shift, 2 as Ctrl and 4 as Alt, so a value with any
    // other bit set names nothing; the trailing " + " lets the caller append the key name.
    switch (modifiers) {
        case 1: return L"Shift + ";
        case 2: return L"Ctrl + ";
        case 3: return L"Ctrl + Shift + ";
        case 4: return L"Alt + ";
        case 5: return L"Shift + Alt + ";
        case 6: return L"Ctrl + Alt + ";
        case 7: return L"Ctrl + Shift + Alt + ";
        default: return {};
    }
}

std::wstring CStringHelper::GetVirtualKeyCode(UINT virtualKey) {
    // Only the low 16 bits name the key.
    const UINT key = virtualKey & 0xFFFF;
    if (key == 0) return {};
    if (key == 20) return L"Caps Lock";
    // The ranges are checked before the catch-all from 48 up: 112 gives "F1", 135 gives "F24", and
    // 96..105 give "Num 0" to "Num 9".
    if (key >= 112 && key <= 135) return L"F" + IntToString(key - 111);
    if (key >= 96 && key <= 105) return L"Num " + IntToString(key - 96);
    if (key >= 106 && key <= 111) {
        static const wchar_t* const kKeypad[] = {L"*", L"+", L"\\", L"-", L".", L"/"};
        // The table is indexed from 106, so 107 gives "Num +".
        return std::wstring(L"Num ") + kKeypad[key - 106];
    }
    // Any other code from 48 up prints as the character with that code, e.g. 65 gives "A"; codes
    // below 48 get a name only from the switch, otherwise the empty string.
    if (key >= 48) return std::wstring(1, static_cast<wchar_t>(key));
    switch (key) {
        case 33: return L"Page Up";
        case 34: return L"Page Down";
        case 35: return L"End";
        case 36: return L"Home";
        case 37: return L"Left";
        case 38: return L"Up";
        case 39: return L"Right";
        case 40: return L"Down";
        case 45: return L"Insert";
        default: return {};
    }
}

// ---- Keywords ----

HorizontalAlignment CStringHelper::StringToHorizontalAlignment(const std::wstring& text) {
    if (text == L"Left") return HorizontalAlignment::Left;
    if (text == L"Right") return HorizontalAlignment::Right;
    // Unlike most keyword parsers here, an unknown value falls back to Center without asserting.
    return HorizontalAlignment::Center;
}

VerticalAlignment CStringHelper::StringToVerticalAlignment(const std::wstring& text) {
    if (text == L"Top") return VerticalAlignment::Top;
    if (text == L"Bottom") return VerticalAlignment::Bottom;
    if (text == L"Center") return VerticalAlignment::Center;
    VELOUR_ASSERT(false && "unknown vertical alignment");
    return VerticalAlignment::Center;
}

plat::StringAlignment CStringHelper::StringToAlignment(const std::wstring& text) {
    // Left and Top map to Near, Right and Bottom to Far, here and in StringToLineAlignment.
    if (text == L"Left") return plat::StringAlignment::Near;
    if (text == L"Center") return plat::StringAlignment::Center;
    if (text == L"Right") return plat::StringAlignment::Far;
    VELOUR_ASSERT(false && "unknown text alignment");
    return plat::StringAlignment::Near;
}

plat::StringAlignment CStringHelper::StringToLineAlignment(const std::wstring& text) {
    if (text == L"Top") return plat::StringAlignment::Near;
    if (text == L"Center") return plat::StringAlignment::Center;
    if (text == L"Bottom") return plat::StringAlignment::Far;
    VELOUR_ASSERT(false && "unknown line alignment");
    return plat::StringAlignment::Near;
}

ArrowDirection CStringHelper::StringToArrowDirection(const std::wstring& text) {
    // These keywords are lower case; anything else, "Top" included, gives Top.
    if (text == L"bottom") return ArrowDirection::Bottom;
    if (text == L"left") return ArrowDirection::Left;
    if (text == L"right") return ArrowDirection::Right;
    return ArrowDirection::Top;
}

PopupDirection CStringHelper::StringToPopupDirection(const std::wstring& text) {
    if (text == L"LeftTop") return PopupDirection::LeftTop;
    if (text == L"RightTop") return PopupDirection::RightTop;
    if (text == L"LeftBottom") return PopupDirection::LeftBottom;
    if (text == L"RightBottom") return PopupDirection::RightBottom;
    // Unknown text gives None without asserting.
    return PopupDirection::None;
}

uint32_t CStringHelper::StringToRoundMask(const std::wstring& text) {
    // Empty text means all corners, but text with no known word gives 0, no corners; unknown words
    // are skipped silently, so "LeftTop,foo" gives LeftTop alone.
    if (text.empty()) return CornerMask::All;
    uint32_t mask = 0;
    for (const auto& word : Items(text, L",")) {
        if (word == L"LeftTop") mask |= CornerMask::LeftTop;
        else if (word == L"RightTop") mask |= CornerMask::RightTop;
        else if (word == L"LeftBottom") mask |= CornerMask::LeftBottom;
        else if (word == L"RightBottom") mask |= CornerMask::RightBottom;
    }
    return mask;
}

plat::DashStyle CStringHelper::StringToDashStyle(const std::wstring& text) {
    if (text == L"Solid") return plat::DashStyle::Solid;
    if (text == L"Dash") return plat::DashStyle::Dash;
    if (text == L"Dot") return plat::DashStyle::Dot;
    if (text == L"DashDot") return plat::DashStyle::DashDot;
    if (text == L"DashDotDot") return plat::DashStyle::DashDotDot;
    VELOUR_ASSERT(false && "unknown dash style");
    return plat::DashStyle::Solid;
}

// ---- Drag formats ----

std::vector<UINT> CStringHelper::StringToDrag(const std::wstring& text) {
    std::vector<UINT> formats;
    // Words are separated by ';'; order and duplicates are kept, so "Text;Text" yields CF_TEXT
    // twice.
    for (const auto& word : Items(text, L";")) {
        UINT format = 0;
        if (word == L"Text") format = CF_TEXT;
        else if (word == L"Bitmap") format = CF_BITMAP;
        else if (word == L"File") format = CF_HDROP;
        // Registering a name again gives the number it got at start-up.
        else if (word == L"View") format = CClipboardFormatRegistry::Register(kViewClipboardFormatName);
        else if (word == L"XML") format = CClipboardFormatRegistry::Register(kXMLClipboardFormatName);
        else {
            // An unknown word asserts and adds nothing.
            VELOUR_ASSERT(false && "unknown drag format");
            continue;
        }
        // A format number of 0 is dropped.
        if (format != 0) formats.push_back(format);
    }
    return formats;
}

}  // namespace UI
