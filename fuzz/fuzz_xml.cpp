// XML text into node trees and back, and layout building from the tree.
#include "velourui/BuildHelper.h"
#include "velourui/StringHelper.h"
#include "velourui/VelourView.h"
#include "velourui/XMLHelper.h"
#include "velourui/XMLNode.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("VELOUR_BACKEND", "headless", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    UI::CXMLNode node;
    UI::CXMLHelper::StringToNode(node, UI::CStringHelper::UTF8ToUnicode(text));
    std::wstring printed;
    UI::CXMLHelper::NodeToString(node, printed);
    // What was printed reads back.
    UI::CXMLNode again;
    UI::CXMLHelper::StringToNode(again, printed);
    UI::CVelourView root;
    for (const UI::CXMLNode& child : node.GetChildren()) UI::CBuildHelper::BuildChild(child, &root);
    return 0;
}
