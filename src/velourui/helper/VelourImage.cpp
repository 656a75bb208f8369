/*
 * Wraps a plat::Image that is either loaded from a path or handed in. A failed image is replaced
 * by a clone of the resource manager's Error.png, and a single-frame image is shrunk to the
 * maximum size. The image is either owned through m_owned, with m_image pointing into it, or
 * borrowed, with m_owned empty. Multi-frame images animate on the owner's timer: Play arms it,
 * IsNeedSelectNextActiveFrame says whether a step is due, and SelectNextActiveFrame advances the
 * frame, redraws visible objects and rearms the timer.
 */
#include "velourui/VelourImage.h"

#include <algorithm>

#include "common/ImageFile.h"
#include "plat/image.h"
#include "plat/user.h"
#include "velourui/ResourceManager.h"
#include "velourui/VelourUIHelper.h"

namespace UI {

CVelourImage::CVelourImage(const std::wstring& path, CVelourImageOwner* owner, const CSize& maxSize)
    : m_maxSize(maxSize), m_path(path), m_owner(owner) {
    m_owned = detail::LoadImageFile(path);
    m_image = m_owned.get();
    m_lastStep = ::GetTickCount();
    Load();
}

CVelourImage::CVelourImage(plat::Image* image, CVelourImageOwner* owner, const CSize& maxSize)
    : m_maxSize(maxSize), m_image(image), m_owner(owner) {
    m_lastStep = ::GetTickCount();
    Load();
}

CVelourImage::~CVelourImage() { Release(); }

void CVelourImage::Load() {
    CVelourUIHelper::RotateImageByExif(m_image);
    if (m_image == nullptr || m_image->GetLastStatus() != plat::Status::Ok) {
        const plat::Image* error = CResourceManager::GetInstance()->GetImage(L"Error.png");
        if (error != nullptr && error->GetLastStatus() == plat::Status::Ok) {
            m_owned = error->Clone();
            m_image = m_owned.get();
        }
    }
    if (m_image == nullptr || m_image->GetLastStatus() != plat::Status::Ok) {
        // Release also drops a borrowed pointer, leaving m_image null so that Draw and IsGifImage
        // do nothing.
        Release();
        return;
    }
    m_frameCount = m_image->GetFrameCount();
    if (m_frameCount > 1) m_frameDelays = m_image->GetFrameDelays();
    // Both sides 0 means no limit; otherwise m_imageSize is left to ZoomImage.
    if (m_maxSize.cx == 0 && m_maxSize.cy == 0) {
        m_imageSize = CSize(m_image->GetWidth(), m_image->GetHeight());
        return;
    }
    std::unique_ptr<plat::Image> zoomed(CVelourUIHelper::ZoomImage(m_image, m_maxSize, m_imageSize));
    // Animations keep their frames and are drawn scaled instead.
    if (zoomed && m_frameCount == 1) {
        m_owned = std::move(zoomed);
        m_image = m_owned.get();
    }
}

void CVelourImage::Release() {
    // Stop runs first because it checks IsGifImage, which needs the image and frame count still in
    // place; once they are cleared, the timer could not be killed.
    Stop();
    m_frameCount = 1;
    m_curFrame = 0;
    m_owned.reset();
    m_image = nullptr;
    m_frameDelays.clear();
}

void CVelourImage::Draw(HDC hdc, const CRect& rect, const plat::ImageAttributes* attributes) {
    if (m_image == nullptr || m_image->GetLastStatus() != plat::Status::Ok) return;
    plat::Graphics g(hdc);
    g.SetInterpolationMode(plat::InterpolationMode::HighQualityBicubic);
    g.DrawImage(m_image, plat::Rect{rect.left, rect.top, rect.Width(), rect.Height()}, 0, 0, m_image->GetWidth(),
                m_image->GetHeight(), attributes);
}

BOOL CVelourImage::IsGifImage() const {
    return m_frameCount >= 2 && m_image != nullptr && m_image->GetLastStatus() == plat::Status::Ok;
}

void CVelourImage::Play() {
    if (IsGifImage() && m_owner != nullptr) m_owner->SetImageTimer(this, GetNextElapse());
}

void CVelourImage::Stop() {
    if (!IsGifImage()) return;
    m_curFrame = 0;
    m_image->SelectActiveFrame(0);
    if (m_owner != nullptr) m_owner->KillImageTimer(this);
}

void CVelourImage::SetCurElapse(uint32_t elapse) {
    m_lastStep = ::GetTickCount();
    m_curElapse = elapse;
}

BOOL CVelourImage::IsNeedSelectNextActiveFrame(uint32_t now) {
    // The unsigned difference survives a tick counter wrap: a last step of 4294967290 and a now of
    // 10 give 16 ms. A step also needs at least one visible object, so hidden images do not
    // advance.
    if (m_curElapse == 0 || static_cast<uint32_t>(now - m_lastStep) < m_curElapse) return FALSE;
    for (CImageObject* object : m_objects) {
        if (object->IsImageVisible()) return TRUE;
    }
    return FALSE;
}

void CVelourImage::SelectNextActiveFrame() {
    if (m_frameCount < 2) return;
    ++m_curFrame;
    m_image->SelectActiveFrame(m_curFrame % m_frameCount);
    // m_curFrame stays below the frame count: with 3 frames, 2 becomes 3, frame 0 is selected and
    // the index resets to 0.
    if (m_curFrame >= m_frameCount) m_curFrame = 0;
    // A copy: a repaint may add or remove views.
    const std::vector<CImageObject*> objects = m_objects;
    for (CImageObject* object : objects) {
        if (object->IsImageVisible()) object->RedrawImageObject();
    }
    // Rearmed with the delay of the frame just shown, since m_curFrame already points at it.
    if (m_owner != nullptr) m_owner->SetImageTimer(this, GetNextElapse());
}

uint32_t CVelourImage::GetNextElapse() const {
    // A delay list shorter than the frames counts the missing ones as 0.
    const uint64_t delay = m_curFrame < m_frameDelays.size() ? m_frameDelays[m_curFrame] : 0;
    // A missing or 0 delay falls back to 100; other delays are multiplied by 10 and capped at
    // UINT32_MAX, so 7 gives 70.
    if (delay == 0) return 100;
    return static_cast<uint32_t>(std::min<uint64_t>(delay * 10, UINT32_MAX));
}

// Duplicates are kept, and RemoveObject takes out one copy per call.
void CVelourImage::AddObject(CImageObject* object) { m_objects.push_back(object); }

void CVelourImage::RemoveObject(CImageObject* object) {
    const auto it = std::find(m_objects.begin(), m_objects.end(), object);
    if (it != m_objects.end()) m_objects.erase(it);
}

}  // namespace UI
