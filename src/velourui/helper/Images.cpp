#include "plat/image.h"
#include "velourui/ResourceManager.h"
#include "velourui/VelourUIHelper.h"

namespace UI {

CSize CVelourUIHelper::GetImageFrameSize(const std::wstring& id, uint32_t frames) {
    if (id.empty()) return CSize();
    const plat::Image* image = CResourceManager::GetInstance()->GetImage(id);
    if (image == nullptr) return CSize();
    const uint32_t width = static_cast<uint32_t>(image->GetWidth());
    return CSize(static_cast<LONG>(frames == 0 ? width : width / frames), image->GetHeight());
}

}  // namespace UI
