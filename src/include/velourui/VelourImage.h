// Pictures loaded at run time and shared by every view that shows them, with
// the frames of animated GIFs played on their owner's image timer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plat/gdi.h"
#include "plat/types.h"
#include "velourui/Geometry.h"

namespace plat {
class Image;
class ImageAttributes;
}  // namespace plat

namespace UI {

class CVelourImage;

// A view that shows a shared image.
class CImageObject {
public:
    virtual ~CImageObject() = default;
    // Whether the view is visible now, so a new frame is worth showing.
    virtual BOOL IsImageVisible() = 0;
    // Repaints the part of the view that shows the image.
    virtual void RedrawImageObject() = 0;
};

// What keeps shared images and drives their one image timer (the main
// dialog): it calls SetCurElapse with the delay when arming an image and
// with 0 when stopping it.
class CVelourImageOwner {
public:
    virtual ~CVelourImageOwner() = default;
    virtual void SetImageTimer(CVelourImage* image, uint32_t elapse) = 0;
    virtual void KillImageTimer(CVelourImage* image) = 0;
};

class CVelourImage {
public:
    // Loads the file (owned); maxSize (0, 0) means no limit.
    CVelourImage(const std::wstring& path, CVelourImageOwner* owner, const CSize& maxSize);
    // Wraps a picture that the caller keeps.
    CVelourImage(plat::Image* image, CVelourImageOwner* owner, const CSize& maxSize);
    ~CVelourImage();
    CVelourImage(const CVelourImage&) = delete;
    CVelourImage& operator=(const CVelourImage&) = delete;

    // The current frame scaled into the rect; nothing without a usable picture.
    void Draw(HDC hdc, const CRect& rect, const plat::ImageAttributes* attributes = nullptr);
    void Play();
    void Stop();
    void SetCurElapse(uint32_t elapse);
    // The frame's delay has passed (tick differences wrap safely) and some
    // view showing the image is visible.
    BOOL IsNeedSelectNextActiveFrame(uint32_t now);
    void SelectNextActiveFrame();

    void AddObject(CImageObject* object);
    void RemoveObject(CImageObject* object);
    int32_t GetObjectCount() const { return static_cast<int32_t>(m_objects.size()); }

    plat::Image* GetImage() const { return m_image; }
    const std::wstring& GetImagePath() const { return m_path; }
    CSize GetImageSize() const { return m_imageSize; }
    CSize GetImageMaxSize() const { return m_maxSize; }
    uint32_t GetCurFrame() const { return m_curFrame; }
    uint32_t GetFrameCount() const { return m_frameCount; }

protected:
    void Load();
    void Release();
    BOOL IsGifImage() const;
    // Milliseconds until the frame after the current one is due.
    uint32_t GetNextElapse() const;

private:
    CSize m_imageSize;
    CSize m_maxSize;
    plat::Image* m_image = nullptr;
    std::unique_ptr<plat::Image> m_owned;  // what this object loaded or copied
    std::wstring m_path;
    uint32_t m_curFrame = 0;
    uint32_t m_frameCount = 0;
    uint32_t m_curElapse = 0;
    uint32_t m_lastStep = 0;
    CVelourImageOwner* m_owner = nullptr;
    std::vector<uint32_t> m_frameDelays;
    std::vector<CImageObject*> m_objects;
};

}  // namespace UI
