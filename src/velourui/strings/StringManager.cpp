#include "velourui/StringManager.h"

#include "velourui/ConfigManager.h"
#include "velourui/ResourceManager.h"
#include "velourui/StringHelper.h"
#include "velourui/XMLHelper.h"

namespace UI {

namespace {
CStringManager* g_instance = nullptr;
const wchar_t kBaseLanguage[] = L"zh-CN";
}  // namespace

CStringManager* CStringManager::GetInstance() {
    if (g_instance == nullptr) {
        g_instance = new CStringManager();
        g_instance->LoadLanguage(kBaseLanguage);
        std::wstring language = kBaseLanguage;
        CConfigManager::GetInstance()->GetAppConfig(L"StringLanguage", language);
        if (language != kBaseLanguage) g_instance->LoadLanguage(language);
    }
    return g_instance;
}

void CStringManager::ReleaseInstance() {
    delete g_instance;
    g_instance = nullptr;
}

std::wstring CStringManager::GetString(const std::wstring& id) const {
    const auto it = m_strings.find(id);
    return it == m_strings.end() ? id : it->second;
}

void CStringManager::LoadLanguage(const std::wstring& language) {
    // The base language "zh-CN" is written in the simplified script: where a
    // side ships no "zh-CN" table, its "zh-Hans" table stands for it, so a
    // program that never chose a language still shows texts, not ids.
    for (BOOL library : {TRUE, FALSE}) {
        const std::wstring resourceId = L"string\\" + language + L"\\string.xml";
        if (!CResourceManager::GetInstance()->GetText(resourceId, library).empty() || language != kBaseLanguage)
            LoadStringFile(resourceId, library);
        else
            LoadStringFile(L"string\\zh-Hans\\string.xml", library);
    }
}

void CStringManager::LoadStringFile(const std::wstring& resourceId, BOOL library) {
    CXMLNode root;
    CXMLHelper::StringToNode(root, CResourceManager::GetInstance()->GetText(resourceId, library));
    for (const CXMLNode& child : root.GetChildren()) {
        std::wstring text = child.GetText();
        CStringHelper::Replace(text, L"\\n", L"\n");
        CStringHelper::Replace(text, L"\\r", L"\r");
        CStringHelper::Replace(text, L"\\t", L"\t");
        m_strings[child.GetAttribute(L"Id")] = text;
    }
}

}  // namespace UI
