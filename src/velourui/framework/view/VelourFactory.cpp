/*
 * Maps view class names to creation functions, so layouts can build views by element name. One
 * lazily created instance serves until ReleaseInstance deletes it; the next GetInstance then makes
 * a fresh one.
 */
#include "velourui/VelourFactory.h"

#include "plat/debug.h"
#include "velourui/StringHelper.h"

namespace UI {

CVelourFactory* CVelourFactory::s_pInstance = nullptr;

CVelourFactory* CVelourFactory::GetInstance() {
    if (!s_pInstance)
        s_pInstance = new CVelourFactory();
    return s_pInstance;
}

void CVelourFactory::ReleaseInstance() {
    delete s_pInstance;
    s_pInstance = nullptr;
}

void CVelourFactory::Register(const std::string& className, CreateViewFunc create) {
    std::wstring name = CStringHelper::MultiByteToWideChar(className);
    // Drops the first character: "CVelourLayout" is stored as "VelourLayout".
    if (!name.empty())
        name.erase(0, 1);
    // emplace keeps the first registration of a name.
    m_mapCreate.emplace(name, create);
}

CVelourView* CVelourFactory::Create(const std::wstring& name, CVelourView* parent) {
    auto it = m_mapCreate.find(name);
    // An unknown name or a null creator asserts and yields null.
    if (it == m_mapCreate.end() || !it->second) {
        VELOUR_ASSERT(false);
        return nullptr;
    }
    return it->second(parent);
}

}  // namespace UI
