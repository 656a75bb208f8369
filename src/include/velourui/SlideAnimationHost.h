// An overlay that slides in from the right edge of its own rectangle with a
// panel and slides out again. The owner dialog hears of the end of a
// slide-out through WM_VELOUR_SLIDE_ANIMATION_FINISH.
#pragma once

#include "plat/gdi.h"
#include "plat/types.h"
#include "velourui/VelourFloatLayout.h"

#include <cstdint>
#include <string>
#include <vector>

namespace UI {

class CVelourSlideLayout;

// Posted to the owner dialog at the end of a slide-out that follows a Show:
// wParam the host's id, lParam the host.
constexpr UINT WM_VELOUR_SLIDE_ANIMATION_FINISH = 2030;

class CSlideAnimationHost : public CVelourFloatLayout {
public:
    explicit CSlideAnimationHost(CVelourView* parent = nullptr);
    ~CSlideAnimationHost() override;
    // Registered as "SlideAnimationHost".
    static CVelourView* Create(CVelourView* parent);

    // ---- Overrides, in slot order. ----
    // One step of the slide.
    void HandleTimer(uint32_t id) override;
    std::wstring GetClassNameW() const override;
    // Mouse events pass on only while no slide plays.
    void HandleMouseWheel(int32_t delta) override;
    void HandleMouseMove(const CPoint& point, UINT flags) override;
    void HandleMouseHover(const CPoint& point) override;
    void HandleLButtonUp(const CPoint& point) override;
    void HandleLButtonDown(const CPoint& point, BOOL& handled) override;
    void HandleLButtonDblClk(const CPoint& point, BOOL& handled) override;
    void HandleRButtonUp(const CPoint& point, BOOL& handled) override;
    void HandleRButtonDown(const CPoint& point) override;
    // Nothing while a slide plays.
    void DrawBackground(HDC hdc) override;
    // The slide's frame while it plays.
    void DrawForeground(HDC hdc) override;

    // ---- Added. ----
    // Slides in with the panel.
    void Show(CVelourSlideLayout* panel);
    // Slides the whole host out.
    void Hide();
    // The host's width.
    int32_t GetTotalProgress() const;
    BOOL IsPlaying() const;
    BOOL IsShowing() const { return m_bShowing; }
    int32_t GetProgress() const { return m_nProgress; }
    CVelourSlideLayout* GetPanel() const { return m_pPanel; }
    const std::vector<int32_t>& GetSteps() const { return m_steps; }
    void BuildCache();
    void ReleaseCache();

protected:
    // Starts the slide's timer and takes its first step.
    void StartSlide();

    std::vector<int32_t> m_steps;
    int32_t m_nProgress = 0;
    int32_t m_nStepIndex = 0;
    BOOL m_bShowing = FALSE;
    HDC m_hSlideDC = nullptr;
    HBITMAP m_hSlideBitmap = nullptr;
    CVelourSlideLayout* m_pPanel = nullptr;
};

}  // namespace UI
