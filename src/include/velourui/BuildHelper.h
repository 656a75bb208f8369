// Builds view trees from layout files ("layout\" + name, the application's
// side first, then the library's).
#pragma once

#include "plat/types.h"

#include <string>

namespace UI {

class CVelourView;
class CXMLNode;

class CBuildHelper {
public:
    CBuildHelper() = delete;

    // The layout's text; empty when neither side has it.
    static std::wstring LoadLayout(const std::wstring& name);
    // The root element's attributes go to the view, the root's children are
    // built under it. The view itself gets no HandleBuildFinish.
    static void BuildDialog(const std::wstring& name, CVelourView* view);
    // Only the root's children, built under the view.
    static void BuildView(const std::wstring& name, CVelourView* view);
    // One element and its subtree: create, InitAttribute, the children in
    // document order, then HandleBuildFinish. Unknown names are left out
    // with their subtree.
    static void BuildChild(const CXMLNode& node, CVelourView* parent);
};

}  // namespace UI
