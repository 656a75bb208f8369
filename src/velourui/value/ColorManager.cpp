/*
 * Maps colour ids to colours in one process-wide table. On the first GetInstance the table is
 * filled from the colour resource, read first with the library flag TRUE and then with FALSE, so
 * an Id in the second read replaces the same Id from the first. GetColor and ApplyThemeColor both
 * read and write this same table.
 */
#include "velourui/ColorManager.h"

#include "velourui/ResourceManager.h"
#include "velourui/StringHelper.h"
#include "velourui/VelourUIHelper.h"
#include "velourui/XMLHelper.h"

namespace UI {

namespace {
CColorManager* g_instance = nullptr;
const wchar_t kColorFile[] = L"value\\color.xml";
}  // namespace

CColorManager* CColorManager::GetInstance() {
    if (g_instance == nullptr) {
        g_instance = new CColorManager();
        g_instance->LoadColorFile(kColorFile, TRUE);
        g_instance->LoadColorFile(kColorFile, FALSE);
    }
    return g_instance;
}

void CColorManager::ReleaseInstance() {
    delete g_instance;
    g_instance = nullptr;
}

void CColorManager::LoadColorFile(const std::wstring& resourceId, BOOL library) {
    CXMLNode root;
    CXMLHelper::StringToNode(root, CResourceManager::GetInstance()->GetText(resourceId, library));
    for (const CXMLNode& child : root.GetChildren()) {
        std::wstring id;
        if (!child.GetAttribute(L"Id", id)) continue;
        // Children without an Id attribute are skipped, and a repeated Id keeps the last value
        // read.
        m_colors[id] = CStringHelper::StringToColor(child.GetText());
    }
}

plat::Color CColorManager::GetColor(const std::wstring& id) {
    const auto it = m_colors.find(id);
    if (it != m_colors.end()) return it->second;
    // An unlisted id is parsed as colour text and cached, so each distinct text is parsed only
    // once.
    const plat::Color color = CStringHelper::StringToColor(id);
    m_colors[id] = color;
    return color;
}

void CColorManager::ApplyThemeColor(const plat::Color& base) {
    const int r = base.GetR(), g = base.GetG(), b = base.GetB();
    for (int i = 1; i <= 15; ++i) {
        plat::Color color = base;
        if (i <= 7) {
            // Steps 1 to 7 are the base colour at rising alpha 30*i+15, which gives 45 at step 1
            // and 225 at step 7. Step 8 keeps the base unchanged.
            color = plat::Color(static_cast<BYTE>(30 * i + 15), base.GetR(), base.GetG(), base.GetB());
        } else if (i > 8) {
            // Darkened by black of opacity a.
            const int a = 30 * (i - 8);
            // Steps 9 to 15 are opaque. For example, at step 9, a=30 turns a channel of 200 into
            // 176, and at step 15, a=210 turns it into 35.
            color = plat::Color(255, static_cast<BYTE>(r * (255 - a) / 255), static_cast<BYTE>(g * (255 - a) / 255),
                                static_cast<BYTE>(b * (255 - a) / 255));
        }
        m_colors[L"ID_COLOR_DEFAULT" + std::to_wstring(i)] = color;
    }
    // Light bases get the text colour as caption and dark ones get white. GetColor may cache
    // either id if it is not yet listed.
    const plat::Color caption =
        CVelourUIHelper::IsLightColor(base) ? GetColor(L"ID_COLOR_TEXT") : GetColor(L"ID_COLOR_WHITE");
    m_colors[L"ID_COLOR_CAPTION"] = caption;
}

}  // namespace UI
