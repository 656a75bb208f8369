/*
 * Keeps each image's frame count, frame size and patch in one table. The table is filled on the
 * first GetInstance from the image resource, read with the library flag TRUE and then FALSE, so a
 * repeated Name keeps the second entry. Every getter goes through Find, which adds an entry for an
 * unlisted name so that name is measured only once.
 */
#include "velourui/ImageManager.h"

#include "velourui/ResourceManager.h"
#include "velourui/StringHelper.h"
#include "velourui/VelourUIHelper.h"
#include "velourui/XMLHelper.h"

namespace UI {

namespace {
CImageManager* g_instance = nullptr;
const wchar_t kImageFile[] = L"value\\image.xml";
}  // namespace

CImageManager* CImageManager::GetInstance() {
    if (g_instance == nullptr) {
        g_instance = new CImageManager();
        g_instance->LoadImageFile(kImageFile, TRUE);
        g_instance->LoadImageFile(kImageFile, FALSE);
    }
    return g_instance;
}

void CImageManager::ReleaseInstance() {
    delete g_instance;
    g_instance = nullptr;
}

void CImageManager::LoadImageFile(const std::wstring& resourceId, BOOL library) {
    CXMLNode root;
    CXMLHelper::StringToNode(root, CResourceManager::GetInstance()->GetText(resourceId, library));
    for (const CXMLNode& child : root.GetChildren()) {
        const std::wstring name = child.GetAttribute(L"Name");
        const CPatch patch = CStringHelper::StringToPatch(child.GetAttribute(L"Patch"));
        int32_t frames = CStringHelper::StringToInt(child.GetAttribute(L"Frame"));
        // A missing or non-positive Frame counts as one frame, so loaded entries always hold at
        // least 1.
        if (frames <= 0) frames = 1;
        const CSize size = CVelourUIHelper::GetImageFrameSize(name, static_cast<uint32_t>(frames));
        m_images[name] = Entry{frames, size, patch};
    }
}

const CImageManager::Entry& CImageManager::Find(const std::wstring& name) {
    auto it = m_images.find(name);
    if (it == m_images.end())
        it = m_images.emplace(name, Entry{1, CVelourUIHelper::GetImageFrameSize(name, 0), CPatch()}).first;
    return it->second;
}

int32_t CImageManager::GetImageFrameCount(const std::wstring& name) { return Find(name).frames; }

CPatch CImageManager::GetImagePatch(const std::wstring& name) { return Find(name).patch; }

CSize CImageManager::GetImageSize(const std::wstring& name) { return Find(name).size; }

}  // namespace UI
