#include "velourui/ResourceManager.h"

#include "common/FileUtil.h"
#include "plat/debug.h"
#include "plat/text.h"

namespace UI {

namespace {

// Set by SetResourceFolder; empty means "res" beside the executable.
std::wstring& FolderOverride() {
    static std::wstring folder;
    return folder;
}

CResourceManager*& Instance() {
    static CResourceManager* instance = nullptr;
    return instance;
}

// Until the application object answers, every program keeps its resources
// in folders.
ResType CurrentResType() { return ResTypeFile; }

}  // namespace

BOOL CFileResourceLoader::Load(BOOL /*library*/) {
    const std::wstring folder = CResourceManager::GetResourceFolder();
    m_libraryRoot = folder + L"VelourUI/";
    m_applicationRoot = folder + CResourceManager::GetModuleName() + L"/";
    return TRUE;
}

std::wstring CFileResourceLoader::GetFilePath(const std::wstring& id, BOOL library) const {
    if (id.empty()) return std::wstring();
    std::wstring relative;
    relative.reserve(id.size());
    size_t start = 0;
    while (start <= id.size()) {
        size_t end = id.find_first_of(L"\\/", start);
        if (end == std::wstring::npos) end = id.size();
        const std::wstring_view step(id.data() + start, end - start);
        // An empty step also catches a leading separator (an absolute path).
        if (step.empty() || step == L"." || step == L".." || step.find(L'\0') != std::wstring_view::npos) {
            return std::wstring();
        }
        if (!relative.empty()) relative.push_back(L'/');
        relative.append(step);
        start = end + 1;
    }
    return (library ? m_libraryRoot : m_applicationRoot) + relative;
}

std::wstring CFileResourceLoader::GetText(const std::wstring& id, BOOL library) {
    const std::wstring path = GetFilePath(id, library);
    if (path.empty()) return std::wstring();
    std::string bytes;
    if (!detail::ReadWholeFile(plat::WideToUtf8(path, true), kMaxTextSize, bytes)) return std::wstring();
    return plat::Utf8ToWide(bytes, true);
}

CResourceManager* CResourceManager::GetInstance() {
    CResourceManager*& instance = Instance();
    if (instance == nullptr) {
        instance = new CResourceManager();
        instance->Init();
    }
    return instance;
}

void CResourceManager::Init() {
    switch (CurrentResType()) {
    case ResTypeFile: m_loader = std::make_unique<CFileResourceLoader>(); break;
    default:
        VELOUR_ASSERT(!"unknown resource type");
        m_loader.reset();
        return;
    }
    m_loader->Load(TRUE);
    m_loader->Load(FALSE);
}

void CResourceManager::SetResourceFolder(const std::wstring& folder) {
    std::wstring value = folder;
    if (!value.empty() && value.back() != L'/') value.push_back(L'/');
    FolderOverride() = value;
    if (Instance() != nullptr) Instance()->Init();
}

std::wstring CResourceManager::GetResourceFolder() {
    const std::wstring& folder = FolderOverride();
    return folder.empty() ? detail::ProgramDirectory() + L"res/" : folder;
}

std::wstring CResourceManager::GetModuleName() { return detail::ProgramTitle(); }

std::wstring CResourceManager::GetText(const std::wstring& id, BOOL library) {
    return m_loader ? m_loader->GetText(id, library) : std::wstring();
}

}  // namespace UI
