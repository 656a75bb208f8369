/*
 * Builds a ReplyDocument from reply text with expat. ReplyBuilder's callbacks append element and
 * attribute records and their UTF-8 text as the parser meets them, linking each element into its
 * parent's chain of children. Closing the root stops the parser, and a document type declaration
 * aborts it. Parse trims the text, reserves room, runs expat in one call and empties the arrays on
 * failure.
 */
#include "services/api/ReplyDocument.h"

#include "plat/text.h"

#include <expat.h>

#include <memory>
#include <unordered_map>

namespace {

// Frees the expat parser on every return from Parse.
struct ParserDeleter {
    void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

}  // namespace

struct ReplyBuilder {
    ReplyBuilder(ReplyDocument& document, XML_Parser xml) : doc(document), parser(xml) {}

    ReplyDocument& doc;
    XML_Parser parser = nullptr;
    // Open elements: index and last child so far.
    struct Open {
        uint32_t index;
        uint32_t lastChild;
    };
    std::vector<Open> open;
    std::unordered_map<std::string, ReplyDocument::Span> names;
    bool rootDone = false;
    bool refused = false;

    // Spans are offsets, so they stay valid when text_ grows and moves.
    ReplyDocument::Span Keep(const char* text) {
        std::string_view value(text);
        ReplyDocument::Span span{static_cast<uint32_t>(doc.text_.size()), static_cast<uint32_t>(value.size())};
        doc.text_.append(value);
        return span;
    }
    // Names repeat in every element: kept once each.
    ReplyDocument::Span Name(const char* name) {
        auto found = names.find(name);
        if (found != names.end()) return found->second;
        ReplyDocument::Span span = Keep(name);
        names.emplace(name, span);
        return span;
    }

    static void Start(void* data, const XML_Char* name, const XML_Char** attributes) {
        auto* b = static_cast<ReplyBuilder*>(data);
        ReplyDocument::Element element;
        element.name = b->Name(name);
        element.firstAttribute = static_cast<uint32_t>(b->doc.attributes_.size());
        // Expat passes name and value pairs ending in a null pointer.
        for (const XML_Char** a = attributes; a[0] && a[1]; a += 2) {
            b->doc.attributes_.push_back(ReplyDocument::Attribute{b->Name(a[0]), b->Keep(a[1])});
            ++element.attributes;
        }
        const auto index = static_cast<uint32_t>(b->doc.elements_.size());
        b->doc.elements_.push_back(element);
        if (!b->open.empty()) {
            Open& parent = b->open.back();
            // For example, the root's first child at index 1 becomes its firstChild; a second
            // child at 2 goes into elements_[1].nextSibling, and lastChild moves to 2.
            if (parent.lastChild == ReplyDocument::kNone) b->doc.elements_[parent.index].firstChild = index;
            else b->doc.elements_[parent.lastChild].nextSibling = index;
            parent.lastChild = index;
        }
        b->open.push_back(Open{index, ReplyDocument::kNone});
    }

    static void End(void* data, const XML_Char*) {
        auto* b = static_cast<ReplyBuilder*>(data);
        b->open.pop_back();
        if (b->open.empty()) {
            // The root is whole: what follows it is not part of the reply.
            b->rootDone = true;
            // The stop makes XML_Parse report XML_ERROR_ABORTED, which Parse accepts once rootDone
            // is set; trailing text is never read.
            XML_StopParser(b->parser, XML_FALSE);
        }
    }

    static void Doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        auto* b = static_cast<ReplyBuilder*>(data);
        b->refused = true;
        XML_StopParser(b->parser, XML_FALSE);
    }
};

size_t ReplyDocumentEnd(const std::string& text) {
    size_t end = text.rfind("</root>");
    // 7 is the length of "</root>". A reply "<r/>xyz" has no </root>, so it ends after its '>', at
    // 4.
    if (end != std::string::npos) return end + 7;
    end = text.rfind('>');
    return end == std::string::npos ? end : end + 1;
}

bool ReplyDocument::Parse(const std::string& text) {
    text_.clear();
    elements_.clear();
    attributes_.clear();
    if (text.empty()) return false;
    const size_t end = ReplyDocumentEnd(text);
    if (end == std::string::npos) return false;
    // XML_Parse takes the length as an int, and spans are 32-bit.
    if (end > static_cast<size_t>(INT32_MAX)) return false;
    // The text is UTF-8 whatever a declaration in it says.
    std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreate("UTF-8"));
    if (!parser) return false;
    // Room for everything at once: no element, attribute or value outgrows
    // its place (and is copied) while the reply is read.
    const std::string_view document(text.data(), end);
    // These are upper bounds: each start tag begins with '<' and each attribute has an '=', while
    // closing tags only add to the count.
    size_t tags = 0, equals = 0;
    for (char c : document) {
        tags += c == '<';
        equals += c == '=';
    }
    elements_.reserve(tags);
    attributes_.reserve(equals);
    text_.reserve(end);
    ReplyBuilder builder(*this, parser.get());
    XML_SetUserData(parser.get(), &builder);
    XML_SetElementHandler(parser.get(), &ReplyBuilder::Start, &ReplyBuilder::End);
    XML_SetStartDoctypeDeclHandler(parser.get(), &ReplyBuilder::Doctype);
    const XML_Status status = XML_Parse(parser.get(), text.data(), static_cast<int>(end), XML_TRUE);
    // rootDone rejects a root still open at the end of the text. refused is checked separately
    // because a doctype stop also ends in XML_ERROR_ABORTED.
    const bool ok = builder.rootDone && !builder.refused &&
                    (status == XML_STATUS_OK || XML_GetErrorCode(parser.get()) == XML_ERROR_ABORTED);
    if (!ok) {
        text_.clear();
        elements_.clear();
        attributes_.clear();
        return false;
    }
    return true;
}

// Element 0 is the first one started, which is the root.
ReplyNode ReplyDocument::Root() const { return elements_.empty() ? ReplyNode() : ReplyNode(this, 0); }

std::wstring ReplyNode::GetName() const {
    if (!doc_) return {};
    return plat::Utf8ToWide(doc_->View(doc_->elements_[index_].name));
}

bool ReplyNode::NameIs(std::string_view utf8) const {
    return doc_ && doc_->View(doc_->elements_[index_].name) == utf8;
}

// A linear scan of the element's attributes by UTF-8 name; the first match is returned.
std::string_view ReplyNode::RawAttribute(std::string_view name, bool* found) const {
    *found = false;
    if (!doc_) return {};
    const ReplyDocument::Element& element = doc_->elements_[index_];
    for (uint32_t i = 0; i < element.attributes; ++i) {
        const ReplyDocument::Attribute& a = doc_->attributes_[element.firstAttribute + i];
        if (doc_->View(a.name) == name) {
            *found = true;
            return doc_->View(a.value);
        }
    }
    return {};
}

bool ReplyNode::GetAttribute(const std::wstring& name, std::wstring& value) const {
    bool found = false;
    // The name is converted to UTF-8 to compare with the stored bytes.
    std::string_view raw = RawAttribute(plat::WideToUtf8(name), &found);
    value = found ? plat::Utf8ToWide(raw) : std::wstring();
    return found;
}

std::wstring ReplyNode::GetAttribute(const std::wstring& name) const {
    std::wstring value;
    GetAttribute(name, value);
    return value;
}

// The walk ends when nextSibling is kNone; iterators compare only indices, so this matches the end
// iterator GetChildren makes.
ReplyNode::Iterator& ReplyNode::Iterator::operator++() {
    index_ = doc_->elements_[index_].nextSibling;
    return *this;
}

ReplyNode::Children ReplyNode::GetChildren() const {
    // A default node yields an empty range.
    const uint32_t first = doc_ ? doc_->elements_[index_].firstChild : ReplyDocument::kNone;
    return Children{Iterator(doc_, first), Iterator(doc_, ReplyDocument::kNone)};
}
