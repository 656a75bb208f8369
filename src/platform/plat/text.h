// UTF-8 at every byte boundary, UTF-32 (std::wstring) inside.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace plat {

// Decodes UTF-8. Every byte that does not start a valid, shortest-form
// sequence of a scalar value becomes U+FFFD; nothing is rejected whole.
// A byte-order mark is kept as U+FEFF. With stopAtNul the text ends at the
// first zero byte.
std::wstring Utf8ToWide(std::string_view utf8, bool stopAtNul = false);

// Encodes to UTF-8; surrogate code points and values past U+10FFFF become
// U+FFFD. With stopAtNul the text ends at the first zero character.
std::string WideToUtf8(std::wstring_view wide, bool stopAtNul = false);

// Decodes UTF-16 code units (as read from UTF-16 data): pairs join, lone
// surrogates become U+FFFD.
std::wstring Utf16ToWide(std::u16string_view utf16);
std::u16string WideToUtf16(std::wstring_view wide);

// Where a caret may stand in the text: one flag per position 0 .. size,
// false inside a grapheme cluster (a base with its combining marks, an
// emoji sequence, a flag pair). Positions 0 and size are always stops.
std::vector<bool> CursorStops(std::wstring_view text);

}  // namespace plat
