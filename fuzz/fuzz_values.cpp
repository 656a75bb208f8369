// Attribute values (colours, points, sizes, rectangles, patches, margins,
// character formats, hot keys, alignments, numbers) and the text conversions.
#include "FuzzInput.h"

#include "velourui/StringHelper.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const uint8_t which = in.Byte();
    const std::string bytes = in.Rest();
    using H = UI::CStringHelper;
    // Every case parses this one wide string, decoded from the remaining bytes as UTF-8, and the
    // two narrow-wide round trips below run on every input whatever the selector.
    const std::wstring text = H::UTF8ToUnicode(bytes);
    H::UnicodeToUTF8(text);
    H::WideCharToMultiByte(H::MultiByteToWideChar(bytes));
    // which % 12 picks one case; for example a first byte of 25 gives 25 % 12 = 1, the COLORREF
    // pair, and only remainder 11 reaches the default case.
    switch (which % 12) {
        // Each parse result is printed back so that both directions of the conversion run on the
        // same input, though no result is compared or checked.
        case 0: H::ColorToString(H::StringToColor(text)); break;
        case 1: H::COLORREFToString(H::StringToCOLORREF(text)); break;
        case 2: H::PointToString(H::StringToPoint(text)); break;
        case 3: H::SizeToString(H::StringToSize(text)); break;
        case 4: H::RectToString(H::StringToRect(text)); break;
        case 5: H::StringToPatch(text); H::StringToLayoutMargin(text); break;
        case 6: H::StringToLongPair(text); H::StringToLayoutWidthHeight(text); break;
        case 7: H::CharFormatToString(H::StringToCharFormat(text)); break;
        case 8: {
            // Preset to zero so HotKeyToString gets defined values even if StringToHotKey does not
            // write them.
            WORD key = 0, modifiers = 0;
            H::StringToHotKey(text, key, modifiers);
            H::HotKeyToString(key, modifiers);
            break;
        }
        case 9: H::StringToHorizontalAlignment(text); H::StringToVerticalAlignment(text); break;
        case 10: H::StringToInt(text); H::StringToLong(text); H::StringToInt64(text); H::StringToBool(text); break;
        default: {
            std::vector<std::wstring> parts;
            H::Split(text, L",", parts);
            // Trim, MakeLower and MakeUpper work on their argument, so they get a copy of the
            // decoded text.
            std::wstring copy = text;
            H::Trim(copy, L' ');
            H::MakeLower(copy);
            H::MakeUpper(copy);
            break;
        }
    }
    return 0;
}
