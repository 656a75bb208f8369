// Image views: a picture over an optional background image, animated pictures
// through the dialogs' shared-image store, pictures loaded from files, and
// clicks; and a view that steps through the frames of a resource image on its
// own timer.
#pragma once

#include "velourui/VelourImage.h"
#include "velourui/VelourView.h"

#include <cstdint>
#include <string>

namespace UI {

class CVelourImageView : public CVelourView, public CImageObject {
public:
    explicit CVelourImageView(CVelourView* parent = nullptr);
    // Hands the animated image back to the store.
    ~CVelourImageView() override;
    // Registered as "VelourImageView".
    static CVelourView* Create(CVelourView* parent);

    // ---- Overrides of the view. ----
    std::wstring GetClassNameW() const override;
    // The view base's attributes, then "AutoPlay" and "ClickAble".
    void InitAttribute(const CXMLNode& node) override;
    // A picture of several frames is shown animated.
    void SetImage(const std::wstring& image) override;
    // Exactly the animated image's size when there is one.
    void GetLayoutSize(CSize& size) override;
    void HandleLButtonUp(const CPoint& point) override;
    void HandleLButtonDown(const CPoint& point, BOOL& handled) override;
    void DrawForeground(HDC hdc) override;

    // ---- Added virtual operation. ----
    // Shows a picture file (shared with others showing the same file).
    virtual void LoadImageW(const std::wstring& path);

    // ---- The shared image's observer. ----
    BOOL IsImageVisible() override;
    void RedrawImageObject() override;

    BOOL IsAutoPlay() const { return m_bAutoPlay; }
    // Plays when switched on.
    void SetAutoPlay(BOOL autoPlay);
    BOOL IsClickAble() const { return m_bClickAble; }
    void SetClickAble(BOOL clickAble) { m_bClickAble = clickAble; }
    void Play();
    void Stop();
    CVelourImage* GetAnimatedImage() const { return m_pImage; }

protected:
    void ReleaseAnimatedImage();

    BOOL m_bAutoPlay = FALSE;
    BOOL m_bClickAble = FALSE;
    // Belongs to the shared-image store.
    CVelourImage* m_pImage = nullptr;
};

class CVelourImageViewEx : public CVelourView {
public:
    explicit CVelourImageViewEx(CVelourView* parent = nullptr);
    // Registered as "VelourImageViewEx".
    static CVelourView* Create(CVelourView* parent);

    // Steps to the next frame while visible.
    void HandleTimer(uint32_t id) override;
    std::wstring GetClassNameW() const override;
    // The view base's attributes, then "Elapse" and "AutoPlay".
    void InitAttribute(const CXMLNode& node) override;
    // Stops, then sets the image.
    void SetImage(const std::wstring& image) override;
    void HandleLButtonUp(const CPoint& point) override;
    void HandleLButtonDown(const CPoint& point, BOOL& handled) override;
    void DrawForeground(HDC hdc) override;

    // A running timer keeps its period until the next Play.
    void SetElapse(int32_t elapse) { m_nElapse = elapse; }
    int32_t GetElapse() const { return m_nElapse; }
    BOOL IsAutoPlay() const { return m_bAutoPlay; }
    void SetAutoPlay(BOOL autoPlay);
    BOOL IsClickAble() const { return m_bClickAble; }
    void SetClickAble(BOOL clickAble) { m_bClickAble = clickAble; }
    void Play();
    void Stop();
    int32_t GetCurFrame() const { return m_nCurFrame; }

protected:
    int32_t m_nCurFrame = 0;
    int32_t m_nElapse = 48;
    BOOL m_bAutoPlay = FALSE;
    BOOL m_bClickAble = FALSE;
};

}  // namespace UI
