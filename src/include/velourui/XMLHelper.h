// Moves XML between text, files, program resources and CXMLNode trees.
#pragma once

#include <cstdint>
#include <string>

#include "plat/types.h"
#include "velourui/XMLNode.h"

namespace UI {

class CXMLHelper {
public:
    CXMLHelper() = delete;

    // Deepest element nesting accepted (the root counts 1): tinyxml2 refuses
    // deeper documents, and the tree reader stops there too. Deeper text is
    // refused whole like malformed text.
    static constexpr int32_t kMaxDepth = 98;
    // Largest XML file read; larger ones are refused.
    static constexpr uint64_t kMaxFileSize = 64ull << 20;

    // Reads the root element of the text into node (hand it a fresh node).
    // Empty text: nothing. Malformed or too deep: debug assertion, node as it was.
    static void StringToNode(CXMLNode& node, const std::wstring& text);
    // The same from a UTF-8 file (with or without a byte-order mark). FALSE
    // when the path is empty, missing, not a regular file, too large or
    // malformed, or holds no element; the node is then as it was.
    static BOOL FileToNode(CXMLNode& node, const std::wstring& path);
    // The same from the program's embedded resource of type "XML" and that id.
    static void IdToNode(CXMLNode& node, int32_t id);
    // Prints node as an indented document without declaration.
    static void NodeToString(const CXMLNode& node, std::wstring& text);
    // Writes node as UTF-8 with a byte-order mark and a declaration line,
    // replacing path in one step: a failed write leaves the old file whole.
    static void NodeToFile(const CXMLNode& node, const std::wstring& path);
};

}  // namespace UI
