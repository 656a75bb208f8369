// CStringHelper::Format: printf-style formatting with the wide conventions the
// library's format strings are written in. The format is interpreted here,
// never handed to the C library's wide printf (whose "%s" means a narrow
// string); only single numeric conversions go to snprintf, in the C locale.
#include "velourui/StringHelper.h"

#include "plat/text.h"

#include <clocale>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include <new>
#include <stdexcept>

namespace UI {

namespace {

// Length modifiers as parsed. ReadSigned and ReadUnsigned turn them into a va_arg type. Long,
// Int32, LongDouble, Wide and Default all fall through to the plain int read, because "l" is 32
// bits in these conventions.
enum class Length { Default, Char, Short, Long, LongLong, Int32, Int64, Pointer, LongDouble, Wide };

// One parsed conversion specification. NarrowSpec rebuilds its flags, width and precision into a
// narrow format for snprintf, and AppendPadded applies them directly to strings and characters.
struct Spec {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alt = false;
    bool zero = false;
    int width = 0;
    int precision = -1;  // -1: none given
    Length length = Length::Default;
};

// Widths and precisions beyond this are refused rather than allocated.
constexpr int kMaxField = 1 << 20;

// The locale is made once, on the first call, and kept for the life of the process. If newlocale
// fails it is null, and ScopedCLocale then leaves the thread's locale alone.
locale_t CLocale() {
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

// Switches only the calling thread to the C locale while it lives, so snprintf prints '.' as the
// decimal point whatever the process locale is. The previous thread locale is restored on
// destruction.
class ScopedCLocale {
public:
    ScopedCLocale() : m_old(CLocale() ? uselocale(CLocale()) : static_cast<locale_t>(nullptr)) {}
    ~ScopedCLocale() {
        if (m_old) uselocale(m_old);
    }
    ScopedCLocale(const ScopedCLocale&) = delete;
    ScopedCLocale& operator=(const ScopedCLocale&) = delete;

private:
    locale_t m_old;
};

// Rebuilds the spec as a narrow printf format: flags, then width, precision, length and
// conversion. Width 0 and precision -1 are left out. For example, left alignment with width 8,
// precision 3, "ll" and 'd' gives "%-8.3lld".
std::string NarrowSpec(const Spec& s, const char* length, char conversion) {
    std::string f = "%";
    if (s.left) f += '-';
    if (s.plus) f += '+';
    if (s.space) f += ' ';
    if (s.alt) f += '#';
    if (s.zero) f += '0';
    if (s.width > 0) f += std::to_string(s.width);
    if (s.precision >= 0) f += '.' + std::to_string(s.precision);
    f += length;
    f += conversion;
    return f;
}

// Measures with a null buffer first, then formats into a buffer one longer for the terminator and
// trims the terminator off. Each resulting byte is widened by its unsigned value.
template <typename T>
bool AppendNumber(std::wstring& out, const std::string& spec, T value) {
    ScopedCLocale cLocale;
    const int n = std::snprintf(nullptr, 0, spec.c_str(), value);
    // A negative count means snprintf rejected the format, and the caller turns this into failure
    // of the whole Format call.
    if (n < 0) return false;
    std::string buf(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(buf.data(), buf.size(), spec.c_str(), value);
    buf.resize(static_cast<size_t>(n));
    for (char c : buf) out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return true;
}

// Pads a finished field to the width: spaces, or zeros for the 0 flag as the
// original platform does for strings and characters too.
void AppendPadded(std::wstring& out, const Spec& s, const std::wstring& field) {
    // A width of 0 (none given) adds no padding, and a field that is already wider is never cut
    // here.
    const size_t width = static_cast<size_t>(s.width);
    const size_t pad = field.size() < width ? width - field.size() : 0;
    if (s.left) {
        out += field;
        out.append(pad, L' ');
    } else {
        out.append(pad, s.zero ? L'0' : L' ');
        out += field;
    }
}

// Small types arrive promoted to int and are narrowed back here, so "%hhd" with 300 prints 44.
int64_t ReadSigned(Length length, va_list& args) {
    switch (length) {
        case Length::Char: return static_cast<signed char>(va_arg(args, int));
        case Length::Short: return static_cast<short>(va_arg(args, int));
        case Length::LongLong:
        case Length::Int64: return va_arg(args, long long);
        case Length::Pointer: return static_cast<int64_t>(va_arg(args, intptr_t));
        default: return va_arg(args, int);  // "l" is 32 bits in these conventions
    }
}

// Same mapping for unsigned conversions, so "%hhu" with 0x1FF prints 255.
uint64_t ReadUnsigned(Length length, va_list& args) {
    switch (length) {
        case Length::Char: return static_cast<unsigned char>(va_arg(args, unsigned int));
        case Length::Short: return static_cast<unsigned short>(va_arg(args, unsigned int));
        case Length::LongLong:
        case Length::Int64: return va_arg(args, unsigned long long);
        case Length::Pointer: return static_cast<uint64_t>(va_arg(args, uintptr_t));
        default: return va_arg(args, unsigned int);
    }
}

// A narrow character is one byte of the system code page (UTF-8): only the
// ASCII bytes stand for a character on their own.
wchar_t NarrowCharToWide(int c) {
    // 'A' (0x41) passes through unchanged, while a lone byte 0xE9 becomes U+FFFD, the replacement
    // character.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x80 ? static_cast<wchar_t>(byte) : static_cast<wchar_t>(0xFFFD);
}

// Walks the wide format once, copying literal characters and parsing each % spec in the order
// flags, width, precision, length, conversion. Arguments are taken from args in that same order,
// so a '*' width is read before the value it applies to. The first bad or unsupported spec returns
// false, with out only partly filled.
bool FormatInto(std::wstring& out, const wchar_t* p, va_list& args) {
    while (*p != 0) {
        if (*p != L'%') {
            out.push_back(*p++);
            continue;
        }
        ++p;
        if (*p == L'%') {
            out.push_back(L'%');
            ++p;
            continue;
        }
        Spec s;
        for (;; ++p) {
            if (*p == L'-') s.left = true;
            else if (*p == L'+') s.plus = true;
            else if (*p == L' ') s.space = true;
            else if (*p == L'#') s.alt = true;
            else if (*p == L'0') s.zero = true;
            else break;
        }
        // A negative '*' width sets left alignment and uses its magnitude, so -5 gives width 5
        // with '-'. Values below -kMaxField are refused before they are negated.
        if (*p == L'*') {
            const int w = va_arg(args, int);
            if (w < 0) {
                s.left = true;
                if (w < -kMaxField) return false;
                s.width = -w;
            } else {
                s.width = w;
            }
            ++p;
        } else {
            // The limit is checked after every digit, so an overlong digit string stops before the
            // int can overflow.
            for (; *p >= L'0' && *p <= L'9'; ++p) {
                s.width = s.width * 10 + static_cast<int>(*p - L'0');
                if (s.width > kMaxField) return false;
            }
        }
        // Catches an oversized '*' width.
        if (s.width > kMaxField) return false;
        if (*p == L'.') {
            ++p;
            // A '.' with no digits after it means precision 0.
            s.precision = 0;
            if (*p == L'*') {
                const int pr = va_arg(args, int);
                // A negative '*' precision counts as none given.
                s.precision = pr < 0 ? -1 : pr;
                ++p;
            } else {
                for (; *p >= L'0' && *p <= L'9'; ++p) {
                    s.precision = s.precision * 10 + static_cast<int>(*p - L'0');
                    if (s.precision > kMaxField) return false;
                }
            }
            if (s.precision > kMaxField) return false;
        }
        if (*p == L'h') {
            ++p;
            s.length = Length::Short;
            if (*p == L'h') {
                ++p;
                s.length = Length::Char;
            }
        } else if (*p == L'l') {
            ++p;
            s.length = Length::Long;
            if (*p == L'l') {
                ++p;
                s.length = Length::LongLong;
            }
        } else if (*p == L'I') {
            ++p;
            if (p[0] == L'6' && p[1] == L'4') {
                p += 2;
                s.length = Length::Int64;
            } else if (p[0] == L'3' && p[1] == L'2') {
                p += 2;
                s.length = Length::Int32;
            } else {
                s.length = Length::Pointer;
            }
        } else if (*p == L'z' || *p == L't' || *p == L'j') {
            // "z" and "t" are pointer-sized, and "j" is 64-bit.
            s.length = *p == L'j' ? Length::Int64 : Length::Pointer;
            ++p;
        } else if (*p == L'L') {
            ++p;
            s.length = Length::LongDouble;
        } else if (*p == L'w') {
            // "w" asks for a wide character or string with c, C, s and S.
            ++p;
            s.length = Length::Wide;
        }

        const wchar_t conversion = *p;
        // A format that ends in the middle of a spec fails the whole call.
        if (conversion == 0) return false;
        ++p;
        switch (conversion) {
            // Every integer is widened to 64 bits and printed through the "ll" form, so one
            // snprintf path serves every length.
            case L'd':
            case L'i':
                if (!AppendNumber(out, NarrowSpec(s, "ll", 'd'), static_cast<long long>(ReadSigned(s.length, args))))
                    return false;
                break;
            case L'u':
            case L'o':
            case L'x':
            case L'X':
                if (!AppendNumber(out, NarrowSpec(s, "ll", static_cast<char>(conversion)),
                                  static_cast<unsigned long long>(ReadUnsigned(s.length, args))))
                    return false;
                break;
            case L'f':
            case L'F':
            case L'e':
            case L'E':
            case L'g':
            case L'G':
            case L'a':
            case L'A':
                // "L" means double in these conventions as well.
                if (!AppendNumber(out, NarrowSpec(s, "", static_cast<char>(conversion)), va_arg(args, double)))
                    return false;
                break;
            case L'c':
            case L'C': {
                // "h" always means narrow. Uppercase C is narrow unless "l" or "w" asks for wide,
                // and lowercase c is wide unless "h" is given, so "%c" prints a wchar_t and "%hc"
                // a single byte.
                const bool narrow = s.length == Length::Short || (conversion == L'C' && s.length != Length::Long &&
                                                                  s.length != Length::Wide);
                const wchar_t ch = narrow ? NarrowCharToWide(va_arg(args, int))
                                          : static_cast<wchar_t>(va_arg(args, unsigned int));
                AppendPadded(out, s, std::wstring(1, ch));
                break;
            }
            case L's':
            case L'S': {
                // The same rule applies to strings. A narrow string is decoded from UTF-8 as a
                // whole, unlike a single narrow character.
                const bool narrow = s.length == Length::Short || (conversion == L'S' && s.length != Length::Long &&
                                                                  s.length != Length::Wide);
                std::wstring field;
                if (narrow) {
                    const char* str = va_arg(args, const char*);
                    // A null pointer prints as "(null)" for either width.
                    field = str ? plat::Utf8ToWide(str) : std::wstring(L"(null)");
                } else {
                    const wchar_t* str = va_arg(args, const wchar_t*);
                    if (str == nullptr) {
                        field = L"(null)";
                    } else if (s.precision >= 0) {
                        // Read no further than the precision allows.
                        size_t len = 0;
                        while (len < static_cast<size_t>(s.precision) && str[len] != 0) ++len;
                        field.assign(str, len);
                    } else {
                        field = str;
                    }
                }
                // Narrow strings are decoded in full and cut afterwards, so the precision counts
                // wide characters, not bytes: "%.2hs" of "abc" gives "ab".
                if (s.precision >= 0 && field.size() > static_cast<size_t>(s.precision))
                    field.resize(static_cast<size_t>(s.precision));
                AppendPadded(out, s, field);
                break;
            }
            case L'p': {
                const auto value = reinterpret_cast<uintptr_t>(va_arg(args, void*));
                std::wstring field;
                // Pointers print as uppercase hex zero-filled to two digits per byte, which is
                // sixteen digits on a 64-bit build: 0x1A becomes "000000000000001A".
                if (!AppendNumber(field, "%0" + std::to_string(sizeof(void*) * 2) + "llX",
                                  static_cast<unsigned long long>(value)))
                    return false;
                // The zero flag is dropped so any extra width pads with spaces, not more zeros.
                Spec padding = s;
                padding.zero = false;
                AppendPadded(out, padding, field);
                break;
            }
            default:
                // "%n" and unknown conversions make the whole call fail.
                return false;
        }
    }
    return true;
}

}  // namespace

// A null format yields an empty string. Parsing runs on a copy, so the caller's va_list stays
// usable. Any failure, including an allocation failure or an oversized string, returns an empty
// string rather than partial output.
std::wstring CStringHelper::FormatV(const wchar_t* format, va_list args) {
    if (format == nullptr) return {};
    std::wstring out;
    va_list copy;
    va_copy(copy, args);
    bool ok = false;
    try {
        ok = FormatInto(out, format, copy);
    } catch (const std::bad_alloc&) {
        ok = false;
    } catch (const std::length_error&) {
        ok = false;
    }
    va_end(copy);
    if (!ok) return {};
    return out;
}

// Variadic entry point that forwards its arguments to FormatV.
std::wstring CStringHelper::FormatVarArgs(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    std::wstring out = FormatV(format, args);
    va_end(args);
    return out;
}

}  // namespace UI
