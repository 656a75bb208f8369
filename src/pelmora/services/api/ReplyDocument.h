// A reply document read once into a compact form: element and attribute
// names and values stay UTF-8 in one block, elements and attributes are small
// index records, and values become wide text only when a parser reads them.
// A reply of many megabytes so costs about its own size, not a tree of wide
// strings many times that.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Where a reply's document ends: after its last </root>, else after its last
// '>' (what follows is padding of the cipher); npos when it has neither.
size_t ReplyDocumentEnd(const std::string& text);

class ReplyDocument;

// One element of a ReplyDocument; valid while the document lives.
class ReplyNode {
public:
    ReplyNode() = default;
    explicit operator bool() const { return doc_ != nullptr; }

    std::wstring GetName() const;
    bool NameIs(std::string_view utf8) const;
    // True and the value when present; false and an empty value when not.
    bool GetAttribute(const std::wstring& name, std::wstring& value) const;
    std::wstring GetAttribute(const std::wstring& name) const;

    class Iterator {
    public:
        Iterator(const ReplyDocument* doc, uint32_t index) : doc_(doc), index_(index) {}
        ReplyNode operator*() const { return ReplyNode(doc_, index_); }
        Iterator& operator++();
        bool operator!=(const Iterator& other) const { return index_ != other.index_; }

    private:
        const ReplyDocument* doc_;
        uint32_t index_;
    };
    struct Children {
        Iterator first;
        Iterator last;
        Iterator begin() const { return first; }
        Iterator end() const { return last; }
    };
    // The child elements in document order.
    Children GetChildren() const;

private:
    friend class ReplyDocument;
    ReplyNode(const ReplyDocument* doc, uint32_t index) : doc_(doc), index_(index) {}
    std::string_view RawAttribute(std::string_view name, bool* found) const;

    const ReplyDocument* doc_ = nullptr;
    uint32_t index_ = 0;
};

class ReplyDocument {
public:
    // Cuts the text after the last "</root>" (else after the last '>') and
    // parses that much; the root is the document's first element. False for
    // empty or malformed text, and for a document type declaration (replies
    // have none; its entities could make a small reply expand without end).
    bool Parse(const std::string& text);
    ReplyNode Root() const;

private:
    friend class ReplyNode;
    friend struct ReplyBuilder;
    static constexpr uint32_t kNone = UINT32_MAX;
    struct Span {
        uint32_t offset = 0;
        uint32_t size = 0;
    };
    struct Element {
        Span name;
        uint32_t firstAttribute = 0;
        uint32_t attributes = 0;
        uint32_t firstChild = kNone;
        uint32_t nextSibling = kNone;
    };
    struct Attribute {
        Span name;
        Span value;
    };
    std::string_view View(Span span) const { return std::string_view(text_).substr(span.offset, span.size); }

    std::string text_;  // names and values
    std::vector<Element> elements_;
    std::vector<Attribute> attributes_;
};
