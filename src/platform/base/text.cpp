/*
 * Converts text between UTF-8, UTF-16 and wide strings that hold one code point per wchar_t. Each
 * malformed unit, surrogate or out-of-range value becomes U+FFFD instead of failing, and a NUL can
 * end the input early when asked. CursorStops hands the text to Pango as UTF-8 and maps its
 * per-character attributes back onto wide indices.
 */
#include "plat/text.h"

#include <pango/pango.h>

namespace plat {

namespace {
constexpr wchar_t kReplacement = 0xFFFD;

// A scalar value is at most 0x10FFFF and lies outside the surrogate range D800–DFFF.
bool IsScalar(uint32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }
}  // namespace

std::wstring Utf8ToWide(std::string_view utf8, bool stopAtNul) {
    std::wstring out;
    out.reserve(utf8.size());
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const size_t n = utf8.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        if (b == 0 && stopAtNul) break;
        if (b < 0x80) {
            out.push_back(static_cast<wchar_t>(b));
            ++i;
            continue;
        }
        size_t len = 0;
        uint32_t c = 0;
        uint32_t min = 0;
        // The lead byte sets the sequence length, its payload bits and the smallest value that
        // length may encode. A stray continuation byte (10xxxxxx) or a lead of five or more bytes
        // leaves len at 0 and is replaced.
        if ((b & 0xE0) == 0xC0) { len = 2; c = b & 0x1F; min = 0x80; }
        else if ((b & 0xF0) == 0xE0) { len = 3; c = b & 0x0F; min = 0x800; }
        else if ((b & 0xF8) == 0xF0) { len = 4; c = b & 0x07; min = 0x10000; }
        bool ok = len != 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) ok = false;
            else c = (c << 6) | (p[i + k] & 0x3F);
        }
        // The min test rejects overlong forms: C0 80 decodes to 0, below 0x80, so it is replaced.
        // On any failure only one byte is consumed and the next is tried as a fresh start, so E2
        // 82 41 yields FFFD FFFD 'A'.
        if (ok && c >= min && IsScalar(c)) {
            out.push_back(static_cast<wchar_t>(c));
            i += len;
        } else {
            out.push_back(kReplacement);
            ++i;
        }
    }
    return out;
}

std::string WideToUtf8(std::wstring_view wide, bool stopAtNul) {
    std::string out;
    out.reserve(wide.size());
    for (wchar_t wc : wide) {
        uint32_t c = static_cast<uint32_t>(wc);
        if (c == 0 && stopAtNul) break;
        if (!IsScalar(c)) c = kReplacement;
        // Example: U+20AC is below 0x10000, so it takes three bytes, E2 82 AC.
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::wstring Utf16ToWide(std::u16string_view utf16) {
    std::wstring out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        const uint32_t u = utf16[i];
        // A high surrogate joins a following low one. D83D DE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600, and i skips the low half.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            out.push_back(static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (utf16[i + 1] - 0xDC00)));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            // An unpaired surrogate, high or low, becomes U+FFFD on its own.
            out.push_back(kReplacement);
        } else {
            out.push_back(static_cast<wchar_t>(u));
        }
    }
    return out;
}

std::u16string WideToUtf16(std::wstring_view wide) {
    std::u16string out;
    out.reserve(wide.size());
    for (wchar_t wc : wide) {
        uint32_t c = static_cast<uint32_t>(wc);
        if (!IsScalar(c)) c = kReplacement;
        // The reverse split: 0x1F600 - 0x10000 = 0xF600 gives D800 + 0x3D = D83D and DC00 + 0x200
        // = DE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

std::vector<bool> CursorStops(std::wstring_view text) {
    // One flag per boundary, including the positions before the first character and after the
    // last. Text of fewer than two characters stops everywhere.
    std::vector<bool> stops(text.size() + 1, true);
    if (text.size() < 2) return stops;
    const std::string utf8 = WideToUtf8(text);
    std::vector<PangoLogAttr> attrs(text.size() + 1);
    // Pango returns one attribute per character plus one for the end. Each wchar_t is still one
    // character after conversion, so attrs[i] matches wide index i. The two ends stay true.
    pango_get_log_attrs(utf8.c_str(), static_cast<int>(utf8.size()), -1, pango_language_get_default(), attrs.data(),
                        static_cast<int>(attrs.size()));
    for (size_t i = 1; i < text.size(); ++i) stops[i] = attrs[i].is_cursor_position != 0;
    return stops;
}

}  // namespace plat
