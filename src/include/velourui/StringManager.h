// The table of user-visible texts by string id for the current language.
#pragma once

#include <map>
#include <string>

#include "plat/types.h"
#include "velourui/Utf16Less.h"

namespace UI {

class CStringManager {
public:
    // Created on first use: loads "zh-CN", then the configured language
    // ("StringLanguage") over it, each library side first.
    static CStringManager* GetInstance();
    // Drops the table; the next lookup loads it again.
    static void ReleaseInstance();

    // The text of the id, or the id itself when the table lacks it.
    std::wstring GetString(const std::wstring& id) const;

    void LoadLanguage(const std::wstring& language);
    // Merges the entries of one string file into the table.
    void LoadStringFile(const std::wstring& resourceId, BOOL library);

    CStringManager(const CStringManager&) = delete;
    CStringManager& operator=(const CStringManager&) = delete;

private:
    CStringManager() = default;

    std::map<std::wstring, std::wstring, Utf16Less> m_strings;
};

}  // namespace UI
