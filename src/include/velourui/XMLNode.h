// One XML element as a value: name, text, attributes ordered by name, and
// children in document order. Copies are deep.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "plat/types.h"
#include "velourui/Utf16Less.h"

namespace UI {

class CXMLNode {
public:
    using AttributeMap = std::map<std::wstring, std::wstring, Utf16Less>;
    using NodeList = std::vector<CXMLNode>;

    CXMLNode() = default;

    const std::wstring& GetName() const { return m_name; }
    void SetName(const std::wstring& name) { m_name = name; }
    const std::wstring& GetText() const { return m_text; }
    void SetText(const std::wstring& text) { m_text = text; }

    // TRUE and the value when present; FALSE and an empty value when not
    // (views preset nothing: a missing attribute reads as empty).
    BOOL GetAttribute(const std::wstring& name, std::wstring& value) const {
        const auto it = m_attributes.find(name);
        if (it == m_attributes.end()) {
            value.clear();
            return FALSE;
        }
        value = it->second;
        return TRUE;
    }
    std::wstring GetAttribute(const std::wstring& name) const {
        const auto it = m_attributes.find(name);
        return it == m_attributes.end() ? std::wstring() : it->second;
    }
    void SetAttribute(const std::wstring& name, const std::wstring& value) { m_attributes[name] = value; }

    AttributeMap& GetAttributes() { return m_attributes; }
    const AttributeMap& GetAttributes() const { return m_attributes; }
    NodeList& GetChildren() { return m_children; }
    const NodeList& GetChildren() const { return m_children; }

    void AddChild(const std::wstring& name, const std::wstring& text) {
        CXMLNode child;
        child.m_name = name;
        child.m_text = text;
        m_children.push_back(std::move(child));
    }
    void AddChild(const CXMLNode& node) { m_children.push_back(node); }

private:
    std::wstring m_name;
    std::wstring m_text;
    AttributeMap m_attributes;
    NodeList m_children;
};

}  // namespace UI
