// Ordering of wide-string keys.
#pragma once

#include <cstdint>
#include <string_view>

namespace UI {

// Orders wide strings as their UTF-16 code units would order: characters past
// U+FFFF (a surrogate pair there) sort after U+D7FF and before U+E000. Maps
// keyed by names use it, so lookups and the files written from them keep the
// order they always had.
struct Utf16Less {
    using is_transparent = void;

    static constexpr unsigned long Key(wchar_t c) noexcept {
        const auto v = static_cast<unsigned long>(static_cast<uint32_t>(c));
        return (v >= 0xE000 && v <= 0xFFFF) ? v + 0x200000 : v;
    }

    bool operator()(std::wstring_view a, std::wstring_view b) const noexcept {
        const size_t n = a.size() < b.size() ? a.size() : b.size();
        for (size_t i = 0; i < n; ++i) {
            if (a[i] == b[i]) continue;
            return Key(a[i]) < Key(b[i]);
        }
        return a.size() < b.size();
    }
};

}  // namespace UI
