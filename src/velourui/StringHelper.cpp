// Text conversions and string utilities of CStringHelper.
#include "velourui/StringHelper.h"

#include "plat/text.h"

#include <glib.h>

#include <algorithm>
#include <limits>

namespace UI {

namespace {

// Only MultiByteToWideChar strips it, and only from the front of the decoded text.
constexpr wchar_t kByteOrderMark = 0xFEFF;

// The six C whitespace characters: space, and tab through carriage return.
bool IsCSpace(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }

// The C runtime's decimal reading, saturating at the 64-bit limits.
int64_t ParseDecimal(const std::wstring& text) {
    // Skips leading whitespace, takes at most one sign, then reads digits up to the first
    // non-digit; text with no digits gives 0.
    size_t i = 0;
    const size_t n = text.size();
    while (i < n && IsCSpace(text[i])) ++i;
    bool negative = false;
    if (i < n && (text[i] == L'+' || text[i] == L'-')) {
        negative = text[i] == L'-';
        ++i;
    }
    // Accumulate the magnitude up to 2^63, which is the most either sign needs.
    constexpr uint64_t kLimit = uint64_t{1} << 63;
    uint64_t magnitude = 0;
    bool saturated = false;
    for (; i < n && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        const uint64_t digit = static_cast<uint64_t>(text[i] - L'0');
        // The test keeps magnitude * 10 + digit at or below 2^63. Once it would pass that, every
        // remaining digit is skipped and the result saturates. "9223372036854775808" reaches
        // exactly 2^63, which is still kept for the negative side.
        if (saturated || magnitude > (kLimit - digit) / 10) {
            saturated = true;
            continue;
        }
        magnitude = magnitude * 10 + digit;
    }
    if (negative) {
        // -2^63 fits in int64_t, so a magnitude of exactly 2^63 gives INT64_MIN, and anything
        // larger saturates there too.
        if (saturated || magnitude >= kLimit) return std::numeric_limits<int64_t>::min();
        return -static_cast<int64_t>(magnitude);
    }
    // On the positive side 2^63 itself is already out of range, so it gives INT64_MAX.
    if (saturated || magnitude >= kLimit) return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(magnitude);
}

// For example, "3000000000" becomes 2147483647 and "-3000000000" becomes -2147483648.
int32_t ClampTo32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// npos becomes -1.
int32_t IndexOrNotFound(size_t pos) { return pos == std::wstring::npos ? -1 : static_cast<int32_t>(pos); }

// Only Unicode scalar values go to glib's case mapping; surrogate halves and values above U+10FFFF
// are left as they are.
bool IsMappable(wchar_t c) {
    const auto u = static_cast<uint32_t>(c);
    return u <= 0x10FFFF && (u < 0xD800 || u > 0xDFFF);
}

}  // namespace

std::wstring CStringHelper::UTF8ToUnicode(const std::string& utf8) { return plat::Utf8ToWide(utf8, true); }

std::string CStringHelper::UnicodeToUTF8(const std::wstring& text) { return plat::WideToUtf8(text, true); }

// Decodes UTF-8 and removes one leading byte order mark, so text saved with a BOM compares equal
// to text without one.
std::wstring CStringHelper::MultiByteToWideChar(const std::string& text) {
    std::wstring wide = plat::Utf8ToWide(text, true);
    if (!wide.empty() && wide.front() == kByteOrderMark) wide.erase(0, 1);
    return wide;
}

std::string CStringHelper::WideCharToMultiByte(const std::wstring& text) { return plat::WideToUtf8(text, true); }

std::wstring CStringHelper::IntToString(int64_t value) { return std::to_wstring(value); }

int32_t CStringHelper::StringToInt(const std::wstring& text) { return ClampTo32(ParseDecimal(text)); }

int32_t CStringHelper::StringToLong(const std::wstring& text) { return ClampTo32(ParseDecimal(text)); }

int64_t CStringHelper::StringToInt64(const std::wstring& text) { return ParseDecimal(text); }

// Compares code unit values, not locale collation. When one string is a proper prefix of the
// other, the shorter sorts first, so "ab" < "abc".
int32_t CStringHelper::Compare(const std::wstring& a, const std::wstring& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<uint32_t>(a[i]);
        const auto cb = static_cast<uint32_t>(b[i]);
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

// Both copies are lowered first, so the order follows the lowered code values.
int32_t CStringHelper::CompareNoCase(const std::wstring& a, const std::wstring& b) {
    std::wstring la = a;
    std::wstring lb = b;
    MakeLower(la);
    MakeLower(lb);
    return Compare(la, lb);
}

int32_t CStringHelper::Find(const std::wstring& text, const std::wstring& sub) { return IndexOrNotFound(text.find(sub)); }

int32_t CStringHelper::FindNoCase(const std::wstring& text, const std::wstring& sub) {
    std::wstring lt = text;
    std::wstring ls = sub;
    MakeLower(lt);
    MakeLower(ls);
    return Find(lt, ls);
}

// Returns the distance from the end, not the index. For "a/b/c" and '/', the last slash is at 3,
// giving 5 - 1 - 3 = 1.
int32_t CStringHelper::ReverseFind(const std::wstring& text, wchar_t ch) {
    const size_t pos = text.rfind(ch);
    if (pos == std::wstring::npos) return -1;
    return static_cast<int32_t>(text.size() - 1 - pos);
}

// Scans left to right without overlapping matches and never rescans inserted text, so replacing
// "a" with "aa" still terminates. An empty from, or no match at all, leaves text unchanged.
void CStringHelper::Replace(std::wstring& text, const std::wstring& from, const std::wstring& to) {
    if (from.empty()) return;
    size_t hit = text.find(from);
    if (hit == std::wstring::npos) return;
    std::wstring out;
    out.reserve(text.size());
    size_t pos = 0;
    for (; hit != std::wstring::npos; hit = text.find(from, pos)) {
        out.append(text, pos, hit - pos);
        out.append(to);
        pos = hit + from.size();
    }
    out.append(text, pos, std::wstring::npos);
    text.swap(out);
}

// Text made only of ch becomes empty.
void CStringHelper::Trim(std::wstring& text, wchar_t ch) {
    TrimRight(text, ch);
    TrimLeft(text, ch);
}

void CStringHelper::TrimLeft(std::wstring& text, wchar_t ch) {
    const size_t first = text.find_first_not_of(ch);
    if (first == std::wstring::npos) text.clear();
    else text.erase(0, first);
}

void CStringHelper::TrimRight(std::wstring& text, wchar_t ch) {
    const size_t last = text.find_last_not_of(ch);
    if (last == std::wstring::npos) text.clear();
    else text.erase(last + 1);
}

// Stops at the first embedded null and leaves the characters after it unchanged.
void CStringHelper::MakeLower(std::wstring& text) {
    for (wchar_t& c : text) {
        if (c == 0) break;
        if (IsMappable(c)) c = static_cast<wchar_t>(g_unichar_tolower(static_cast<gunichar>(c)));
    }
}

void CStringHelper::MakeUpper(std::wstring& text) {
    for (wchar_t& c : text) {
        if (c == 0) break;
        if (IsMappable(c)) c = static_cast<wchar_t>(g_unichar_toupper(static_cast<gunichar>(c)));
    }
}

// substr clamps the count, so one running past the end returns the whole text.
std::wstring CStringHelper::Left(const std::wstring& text, int32_t count) {
    if (count <= 0) return {};
    return text.substr(0, static_cast<size_t>(count));
}

std::wstring CStringHelper::Right(const std::wstring& text, int32_t count) {
    if (count <= 0) return {};
    const auto n = static_cast<size_t>(count);
    if (n >= text.size()) return text;
    return text.substr(text.size() - n);
}

// A start equal to the size, or past it, yields an empty string.
std::wstring CStringHelper::Mid(const std::wstring& text, int32_t first) {
    if (first < 0 || static_cast<size_t>(first) > text.size()) return {};
    return text.substr(static_cast<size_t>(first));
}

// A count running past the end is clamped by substr.
std::wstring CStringHelper::Mid(const std::wstring& text, int32_t first, int32_t count) {
    if (count <= 0) return {};
    // Compared as unsigned, so a negative start is out of range too.
    if (static_cast<uint32_t>(first) >= text.size()) return {};
    return text.substr(static_cast<size_t>(first), static_cast<size_t>(count));
}

// Appends to out without clearing it. Empty pieces from leading, trailing or adjacent separators
// are skipped, so "a,,b," split on "," adds "a" and "b". Empty text adds nothing, and an empty
// separator adds the whole text as one piece.
void CStringHelper::Split(const std::wstring& text, const std::wstring& separator, std::vector<std::wstring>& out) {
    if (text.empty()) return;
    if (separator.empty()) {
        out.push_back(text);
        return;
    }
    size_t pos = 0;
    for (size_t hit = text.find(separator); hit != std::wstring::npos; hit = text.find(separator, pos)) {
        if (hit > pos) out.push_back(text.substr(pos, hit - pos));
        pos = hit + separator.size();
    }
    if (pos < text.size()) out.push_back(text.substr(pos));
}

}  // namespace UI
