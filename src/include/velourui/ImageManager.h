// Geometry of the resource images by name: how many frames lie side by side
// in the picture, the size of one frame and the nine-grid insets, from
// "value\image.xml" of both sides, or measured on first use.
#pragma once

#include <map>
#include <string>

#include "plat/types.h"
#include "velourui/Geometry.h"
#include "velourui/Types.h"

namespace UI {

class CImageManager {
public:
    // Created on first use, which reads "value\image.xml" of the library's
    // side and then of the application's (whose entries win).
    static CImageManager* GetInstance();
    // Forgets the instance (tests); the next GetInstance reads the files again.
    static void ReleaseInstance();

    void LoadImageFile(const std::wstring& resourceId, BOOL library);

    // Each adds an unlisted name first (the whole picture as one frame,
    // insets 7, 7, 7, 7), so none fails.
    int32_t GetImageFrameCount(const std::wstring& name);
    CPatch GetImagePatch(const std::wstring& name);
    CSize GetImageSize(const std::wstring& name);

    CImageManager(const CImageManager&) = delete;
    CImageManager& operator=(const CImageManager&) = delete;

private:
    struct Entry {
        int32_t frames = 1;
        CSize size;
        CPatch patch;
    };
    CImageManager() = default;
    // The name's entry, added first when missing: one look-up for a name
    // drawn each frame.
    const Entry& Find(const std::wstring& name);

    std::map<std::wstring, Entry> m_images;
};

}  // namespace UI
