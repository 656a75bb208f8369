// A small walk over a DevTools message's JSON text, enough to find where a
// screencast frame's fields are and to check the rest as the general reader
// would: it never builds a tree. The connection uses it for the messages that
// are most of the traffic (frames, and the answers to their
// acknowledgements); fuzz/fuzz_devtools.cpp drives it through the connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace plat::web {

class JsonScanner {
public:
    explicit JsonScanner(const std::string& text) : t_(text) {}

    // Where the walk is. Positions past the end read as NUL, which no
    // well-formed text holds.
    size_t at = 0;

    // The next character after white space, which is skipped.
    char Peek() {
        while (at < t_.size() && (t_[at] == ' ' || t_[at] == '\t' || t_[at] == '\n' || t_[at] == '\r')) ++at;
        return at < t_.size() ? t_[at] : '\0';
    }
    // Steps over c when it comes next.
    bool Eat(char c) {
        if (Peek() != c) return false;
        ++at;
        return true;
    }
    // A string at the current place: the span of its text between the
    // quotes; escaped says whether it holds an escape.
    bool String(size_t* from, size_t* size, bool* escaped);
    // Any value, checked as the general reader would, no deeper than depth.
    bool Skip(int depth);
    // A value checked as Skip does; *n is the integer it is, INT64_MIN for
    // anything else.
    bool IntegerValue(int depth, int64_t* n);
    // Whether the span of the text is the word.
    bool Is(size_t from, size_t size, const char* word) const { return t_.compare(from, size, word) == 0; }

private:
    // The escapes of a string's text are all of JSON's own.
    bool Escapes(size_t from, size_t size) const;
    static bool Number(std::string_view w);

    const std::string& t_;
};

}  // namespace plat::web
