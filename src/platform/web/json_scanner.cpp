/*
 * Checks and walks JSON text in place without building any values. All methods share the position
 * `at`, and each call moves it past what it read, so calls must follow the text's own order.
 * String finds a quoted string's span by jumping between quote characters. Skip checks any value
 * recursively, down to a depth limit, using String, Escapes and Number for the leaves.
 * IntegerValue skips a value the way Skip does and then reads that same span as a 64-bit integer.
 */
#include "json_scanner.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cstring>

namespace plat::web {

bool JsonScanner::String(size_t* from, size_t* size, bool* escaped) {
    if (Peek() != '"') return false;
    const size_t start = ++at;
    *escaped = false;
    for (;;) {
        const void* q = std::memchr(t_.data() + at, '"', t_.size() - at);
        if (q == nullptr) return false;
        const size_t end = static_cast<size_t>(static_cast<const char*>(q) - t_.data());
        // A quote ends the string only when an even number of backslashes sits right before it.
        // For a\"b there is one backslash, so the search goes on; for a\\" there are two, so the
        // string ends there.
        size_t slashes = 0;
        while (end - slashes > start && t_[end - slashes - 1] == '\\') ++slashes;
        at = end + 1;
        if (slashes % 2 == 0) {
            *from = start;
            *size = end - start;
            // When an escaped quote was already passed, escaped is true; otherwise the span is
            // scanned once for any backslash.
            if (!*escaped) *escaped = std::memchr(t_.data() + start, '\\', end - start) != nullptr;
            return true;
        }
        *escaped = true;
    }
}

bool JsonScanner::Skip(int depth) {
    if (depth <= 0) return false;
    const char c = Peek();
    if (c == '"') {
        size_t from = 0, size = 0;
        bool escaped = false;
        // A string's escapes are checked only when it holds one.
        return String(&from, &size, &escaped) && (!escaped || Escapes(from, size));
    }
    if (c == '{' || c == '[') {
        ++at;
        const char close = c == '{' ? '}' : ']';
        // An empty container ends at once, before any member is read.
        if (Eat(close)) return true;
        do {
            if (c == '{') {
                size_t from = 0, size = 0;
                bool escaped = false;
                if (!String(&from, &size, &escaped) || (escaped && !Escapes(from, size)) || !Eat(':')) return false;
            }
            if (!Skip(depth - 1)) return false;
        } while (Eat(','));
        return Eat(close);
    }
    // Anything else is a bare word that runs to the next delimiter or white space. So "tru e" is
    // read as "tru", and an empty word fails Number, which needs a digit.
    const size_t start = at;
    while (at < t_.size() && std::strchr(",:{}[]\" \t\n\r", t_[at]) == nullptr) ++at;
    const std::string_view word(t_.data() + start, at - start);
    return word == "true" || word == "false" || word == "null" || Number(word);
}

bool JsonScanner::IntegerValue(int depth, int64_t* n) {
    // Peek skips white space first, so from is the first character of the value itself.
    Peek();
    const size_t from = at;
    if (!Skip(depth)) return false;
    const char* end = t_.data() + at;
    auto [ptr, ec] = std::from_chars(t_.data() + from, end, *n);
    // The value is well formed, so the call still succeeds. Text that is not a whole integer gives
    // INT64_MIN: "1.5" stops at the dot, "\"7\"" fails at the quote, and an overflow is out of
    // range.
    if (ec != std::errc() || ptr != end) *n = INT64_MIN;
    return true;
}

bool JsonScanner::Escapes(size_t from, size_t size) const {
    for (size_t i = from, end = from + size; i < end; ++i) {
        if (t_[i] != '\\') continue;
        if (++i == end) return false;
        const char e = t_[i];
        if (e == 'u') {
            // end - i counts from the 'u', so it must be at least 5 to hold four hex digits.
            if (end - i < 5) return false;
            for (size_t k = 1; k <= 4; ++k)
                if (!std::isxdigit(static_cast<unsigned char>(t_[i + k]))) return false;
            i += 4;
        } else if (std::strchr("\"\\/bfnrt", e) == nullptr) {
            return false;
        }
    }
    return true;
}

// Accepts an optional minus, digits, an optional dot with digits, and an optional e or E with a
// sign and digits, all covering the whole word. For example, "-1.5e+3" passes, while "1." and "1e"
// fail.
bool JsonScanner::Number(std::string_view w) {
    size_t i = 0;
    auto digits = [&] {
        const size_t from = i;
        while (i < w.size() && w[i] >= '0' && w[i] <= '9') ++i;
        return i > from;
    };
    if (i < w.size() && w[i] == '-') ++i;
    if (!digits()) return false;
    if (i < w.size() && w[i] == '.') {
        ++i;
        if (!digits()) return false;
    }
    if (i < w.size() && (w[i] == 'e' || w[i] == 'E')) {
        ++i;
        if (i < w.size() && (w[i] == '+' || w[i] == '-')) ++i;
        if (!digits()) return false;
    }
    return i == w.size();
}

}  // namespace plat::web
