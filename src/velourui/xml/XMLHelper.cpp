/*
 * Converts between CXMLNode trees and XML through tinyxml2. Text can come from wide strings,
 * files, or program resources in UTF-16LE with a byte-order mark or in UTF-8. Every read goes
 * through ReadDocument, which limits depth to kMaxDepth and changes the target node only on
 * success. Writing checks that all names are XML names, prints with whitespace kept, and replaces
 * a file by writing a temporary beside it, syncing, renaming and syncing the folder. The public
 * calls catch exceptions and report them through VELOUR_ASSERT instead of passing them on.
 */
#include "velourui/XMLHelper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tinyxml2.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "common/FileUtil.h"
#include "plat/debug.h"
#include "plat/program_resources.h"
#include "plat/text.h"

namespace UI {

namespace {

// tinyxml2 refuses documents nested deeper than its own limit; ours matches
// it so that what one accepts the other reads, and guards the recursion
// below should the library's limit ever grow.
static_assert(CXMLHelper::kMaxDepth <= TINYXML2_MAX_ELEMENT_DEPTH);

// tinyxml2 gives null for absent names and values; these become empty strings.
std::wstring FromUtf8(const char* text) { return text ? plat::Utf8ToWide(text, true) : std::wstring(); }
std::string ToUtf8(const std::wstring& text) { return plat::WideToUtf8(text, true); }

bool ReadElement(const tinyxml2::XMLElement* element, CXMLNode& node, int32_t depth) {
    // The root is depth 1, so exactly kMaxDepth levels are accepted.
    if (depth > CXMLHelper::kMaxDepth) return false;
    node.SetName(FromUtf8(element->Name()));
    // Only a text that comes first counts; text after a child element is not read.
    const tinyxml2::XMLNode* first = element->FirstChild();
    if (first != nullptr && first->ToText() != nullptr) node.SetText(FromUtf8(first->Value()));
    for (const tinyxml2::XMLAttribute* a = element->FirstAttribute(); a != nullptr; a = a->Next()) {
        node.SetAttribute(FromUtf8(a->Name()), FromUtf8(a->Value()));
    }
    for (const tinyxml2::XMLElement* c = element->FirstChildElement(); c != nullptr; c = c->NextSiblingElement()) {
        CXMLNode child;
        // One descendant that is too deep fails the whole read.
        if (!ReadElement(c, child, depth + 1)) return false;
        node.GetChildren().push_back(std::move(child));
    }
    return true;
}

// Reads the root element into node; node is changed only on success.
bool ReadDocument(const tinyxml2::XMLDocument& doc, CXMLNode& node) {
    const tinyxml2::XMLElement* root = doc.RootElement();
    if (root == nullptr) return false;
    // Work starts as a copy of node, so attributes and children already in node are kept, and the
    // document's children are appended after them.
    CXMLNode work = node;
    if (!ReadElement(root, work, 1)) return false;
    node = std::move(work);
    return true;
}

tinyxml2::XMLElement* WriteElement(tinyxml2::XMLDocument& doc, const CXMLNode& node) {
    // tinyxml2 copies the name, so the temporary string only has to live for the call.
    tinyxml2::XMLElement* element = doc.NewElement(ToUtf8(node.GetName()).c_str());
    // Empty text writes no text child, so a node with empty text reads back the same.
    if (!node.GetText().empty()) element->InsertEndChild(doc.NewText(ToUtf8(node.GetText()).c_str()));
    for (const auto& [name, value] : node.GetAttributes()) {
        element->SetAttribute(ToUtf8(name).c_str(), ToUtf8(value).c_str());
    }
    for (const CXMLNode& child : node.GetChildren()) element->InsertEndChild(WriteElement(doc, child));
    return element;
}

std::string PrintNode(const CXMLNode& node) {
    // Whitespace is preserved so that text values round-trip unchanged.
    tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    doc.InsertEndChild(WriteElement(doc, node));
    tinyxml2::XMLPrinter printer;
    doc.Print(&printer);
    // CStrSize counts the terminating NUL, which is dropped here; a size of 0 gives an empty
    // string.
    return std::string(printer.CStr(), static_cast<size_t>(printer.CStrSize() > 0 ? printer.CStrSize() - 1 : 0));
}

bool IsNameStart(uint32_t c) {
    // These are the character ranges XML allows at the start of a name; each wchar_t is tested on
    // its own as a code point.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' ||
           (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
           (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameChar(uint32_t c) {
    return IsNameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

bool IsXmlName(const std::wstring& name) {
    // Empty names are refused. The first character is tested against both sets, and IsNameChar
    // includes the start set, so it passes the loop too.
    if (name.empty() || !IsNameStart(static_cast<uint32_t>(name[0]))) return false;
    for (wchar_t c : name) {
        if (!IsNameChar(static_cast<uint32_t>(c))) return false;
    }
    return true;
}

// A name that is not an XML name would print a file that no reader accepts,
// losing every entry in it at the next load.
bool HasValidNames(const CXMLNode& node) {
    if (!IsXmlName(node.GetName())) return false;
    for (const auto& attribute : node.GetAttributes()) {
        if (!IsXmlName(attribute.first)) return false;
    }
    for (const CXMLNode& child : node.GetChildren()) {
        if (!HasValidNames(child)) return false;
    }
    return true;
}

bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // write may accept fewer bytes than asked; the loop resumes at the first unwritten byte.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            // A write interrupted by a signal is retried; any other error ends the write with
            // false.
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

void SyncFolder(const std::string& folder) {
    // Syncing the folder makes the rename itself durable. An empty folder means the current one,
    // and failures here are ignored.
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Writes bytes to a new file beside target and renames it over target.
bool ReplaceFile(const std::string& target, const std::string& bytes) {
    const size_t slash = target.rfind('/');
    // A bare file name is written in the current folder.
    const std::string prefix = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    // "dir/a.xml" gives prefix "dir/" and folder "dir", "/a.xml" gives prefix "/" and an empty
    // folder, and "a.xml" gives empty values for both.
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash);
    if (!folder.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        // An error from creating folders is tolerated when the folder exists anyway.
        if (ec && !std::filesystem::is_directory(folder)) return false;
    }
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temp = prefix + detail::NewGuidString();
        // O_EXCL makes an existing name fail with EEXIST, which tries a fresh GUID name, for up to
        // 8 attempts. O_NOFOLLOW refuses a symbolic link at that name, and any other error gives
        // up.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    // The replacement keeps the permissions of the file it replaces.
    struct stat old {};
    // Without an existing regular file, the new file keeps mode 0666 as limited by the umask.
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ::fchmod(fd, old.st_mode & 07777);
    bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    // close runs even after a failed write, and its own failure also counts.
    ok = (::close(fd) == 0) && ok;
    // rename swaps the complete file in at once, so readers see either the old or the new content.
    if (ok) ok = ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    // For a target like "/a.xml" the folder string is empty but slash is 0, so the root folder is
    // synced.
    SyncFolder(folder.empty() && slash == 0 ? std::string("/") : folder);
    return true;
}

}  // namespace

void CXMLHelper::StringToNode(CXMLNode& node, const std::wstring& text) {
    // Empty text, a parse error or an exception leaves node unchanged.
    if (text.empty()) return;
    try {
        const std::string utf8 = plat::WideToUtf8(text, true);
        tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
        if (doc.Parse(utf8.data(), utf8.size()) != tinyxml2::XML_SUCCESS) {
            VELOUR_ASSERT(!"malformed XML text");
            return;
        }
        if (doc.RootElement() != nullptr && !ReadDocument(doc, node)) VELOUR_ASSERT(!"XML text nested too deep");
    } catch (...) {
        VELOUR_ASSERT(!"exception while reading XML text");
    }
}

BOOL CXMLHelper::FileToNode(CXMLNode& node, const std::wstring& path) {
    if (path.empty()) return FALSE;
    try {
        std::string bytes;
        // The read is capped at kMaxFileSize. Any failure (empty path, unreadable file, parse
        // error, no root element or excess depth) returns FALSE with node unchanged.
        if (!detail::ReadWholeFile(plat::WideToUtf8(path, true), kMaxFileSize, bytes)) return FALSE;
        tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
        if (doc.Parse(bytes.data(), bytes.size()) != tinyxml2::XML_SUCCESS) return FALSE;
        return ReadDocument(doc, node) ? TRUE : FALSE;
    } catch (...) {
        VELOUR_ASSERT(!"exception while reading an XML file");
        return FALSE;
    }
}

void CXMLHelper::IdToNode(CXMLNode& node, int32_t id) {
    try {
        size_t size = 0;
        const unsigned char* data = plat::FindProgramResource("XML", static_cast<uint32_t>(id), size);
        // A missing or empty resource leaves node unchanged.
        if (data == nullptr || size == 0) return;
        std::wstring text;
        if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
            std::u16string units((size - 2) / 2, u'\0');
            for (size_t i = 0; i < units.size(); ++i) {
                // After the FF FE mark, each byte pair makes one UTF-16 unit with the low byte
                // first. An odd trailing byte is dropped, so 7 bytes give 2 units.
                units[i] = static_cast<char16_t>(data[2 + 2 * i] | (data[3 + 2 * i] << 8));
            }
            text = plat::Utf16ToWide(units);
            const size_t nul = text.find(L'\0');
            // The text ends at the first NUL, so padding after it is not parsed.
            if (nul != std::wstring::npos) text.erase(nul);
        } else {
            text = plat::Utf8ToWide(std::string_view(reinterpret_cast<const char*>(data), size), true);
            // A UTF-8 byte-order mark decodes to U+FEFF, which is dropped before parsing.
            if (!text.empty() && text[0] == 0xFEFF) text.erase(0, 1);
        }
        StringToNode(node, text);
    } catch (...) {
        VELOUR_ASSERT(!"exception while reading an XML resource");
    }
}

void CXMLHelper::NodeToString(const CXMLNode& node, std::wstring& text) {
    try {
        // On an exception, text keeps its earlier value.
        text = plat::Utf8ToWide(PrintNode(node), true);
    } catch (...) {
        VELOUR_ASSERT(!"exception while printing XML");
    }
}

void CXMLHelper::NodeToFile(const CXMLNode& node, const std::wstring& path) {
    if (path.empty()) return;
    try {
        // A bad name writes nothing, so an existing file stays as it was.
        if (!HasValidNames(node)) {
            VELOUR_ASSERT(!"element or attribute name that XML cannot hold");
            return;
        }
        // The file starts with the UTF-8 byte-order mark and an XML declaration ending in CRLF.
        std::string bytes = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";
        bytes += PrintNode(node);
        ReplaceFile(plat::WideToUtf8(path, true), bytes);
    } catch (...) {
        VELOUR_ASSERT(!"exception while writing an XML file");
    }
}

}  // namespace UI
