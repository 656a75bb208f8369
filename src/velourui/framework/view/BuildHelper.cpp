#include "velourui/BuildHelper.h"

#include "plat/debug.h"
#include "velourui/ResourceManager.h"
#include "velourui/VelourFactory.h"
#include "velourui/VelourView.h"
#include "velourui/XMLHelper.h"
#include "velourui/XMLNode.h"

#include <map>
#include <memory>
#include <set>

namespace UI {

namespace {

// The last parsed tree of every layout name built. A build walks its own
// reference, so a nested build of the same name that replaces the entry
// cannot free the tree under it.
std::map<std::wstring, std::shared_ptr<const CXMLNode>>& ParsedLayouts() {
    static std::map<std::wstring, std::shared_ptr<const CXMLNode>> layouts;
    return layouts;
}

// Layout names being built now: a layout that includes itself, directly or
// through others, would never end.
std::multiset<std::wstring>& LayoutsInProgress() {
    static std::multiset<std::wstring> names;
    return names;
}

std::shared_ptr<const CXMLNode> ParseLayout(const std::wstring& name) {
    auto root = std::make_shared<CXMLNode>();
    CXMLHelper::StringToNode(*root, CBuildHelper::LoadLayout(name));
    ParsedLayouts()[name] = root;
    return root;
}

void Build(const std::wstring& name, CVelourView* view, bool withAttributes) {
    if (!view) {
        VELOUR_ASSERT(false);
        return;
    }
    if (LayoutsInProgress().count(name) != 0) {
        VELOUR_ASSERT(!"layout includes itself");
        return;
    }
    LayoutsInProgress().insert(name);
    const std::shared_ptr<const CXMLNode> root = ParseLayout(name);
    if (withAttributes)
        view->InitAttribute(*root);
    for (const CXMLNode& child : root->GetChildren())
        CBuildHelper::BuildChild(child, view);
    LayoutsInProgress().erase(LayoutsInProgress().find(name));
}

}  // namespace

std::wstring CBuildHelper::LoadLayout(const std::wstring& name) {
    const std::wstring id = L"layout\\" + name;
    CResourceManager* resources = CResourceManager::GetInstance();
    std::wstring text = resources->GetText(id, FALSE);
    if (text.empty())
        text = resources->GetText(id, TRUE);
    return text;
}

void CBuildHelper::BuildDialog(const std::wstring& name, CVelourView* view) {
    Build(name, view, true);
}

void CBuildHelper::BuildView(const std::wstring& name, CVelourView* view) {
    Build(name, view, false);
}

void CBuildHelper::BuildChild(const CXMLNode& node, CVelourView* parent) {
    if (!parent) {
        VELOUR_ASSERT(false);
        return;
    }
    CVelourView* view = CVelourFactory::GetInstance()->Create(node.GetName(), parent);
    if (!view) {
        VELOUR_ASSERT(false);
        return;
    }
    view->InitAttribute(node);
    for (const CXMLNode& child : node.GetChildren())
        BuildChild(child, view);
    view->HandleBuildFinish();
}

}  // namespace UI
