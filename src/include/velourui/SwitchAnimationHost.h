// A container that shows one child at a time, like the pages of a tab
// control, and slides from the shown page to another. The page shown is the
// first child that is not hidden. The dialog hears of the end of each switch
// through WM_VELOUR_SWITCH_ANIMATION_FINISH.
#pragma once

#include "plat/gdi.h"
#include "plat/types.h"
#include "velourui/VelourFrameLayout.h"

#include <cstdint>
#include <string>
#include <vector>

namespace UI {

class CSwitchAnimationHost;
class CXMLNode;

// Posted to the owner dialog at the end of every switch: wParam the host's
// id, lParam the host.
constexpr UINT WM_VELOUR_SWITCH_ANIMATION_FINISH = 2029;

// The motion of a switch; runs on the host's timer 0, driven by the host.
class CSwitchAnimation {
public:
    explicit CSwitchAnimation(CSwitchAnimationHost* host);
    // Releases the caches.
    virtual ~CSwitchAnimation();

    CSwitchAnimation(const CSwitchAnimation&) = delete;
    CSwitchAnimation& operator=(const CSwitchAnimation&) = delete;

    // ---- Virtual operations, in slot order. ----
    // "Elapse" of the host's element.
    virtual void InitAttribute(const CXMLNode& node);
    // Builds the caches when they do not exist yet.
    virtual void Draw(HDC hdc);
    virtual void Start();
    // Takes the next position; TRUE when it reaches the total.
    virtual BOOL Step();
    virtual void BuildSteps() = 0;
    virtual int32_t GetTotal() = 0;
    virtual void BuildCache(HDC hdc) = 0;

    // Switches from the shown page to view.
    void ShowView(CVelourView* view);
    void HandleTimer(uint32_t id);
    void FinishAnimation();
    BOOL IsPlaying() const { return m_nPosition != 0 ? TRUE : FALSE; }
    void ReleaseCache();

    CVelourView* GetFromView() const { return m_pFromView; }
    CVelourView* GetToView() const { return m_pToView; }
    CSwitchAnimationHost* GetHost() const { return m_pHost; }
    int32_t GetElapse() const { return m_nElapse; }
    void SetElapse(int32_t elapse) { m_nElapse = elapse; }
    int32_t GetPosition() const { return m_nPosition; }
    const std::vector<int32_t>& GetSteps() const { return m_steps; }

protected:
    CVelourView* m_pFromView = nullptr;
    CVelourView* m_pToView = nullptr;
    CSwitchAnimationHost* m_pHost;
    HDC m_hCompDC = nullptr;
    HDC m_hFromDC = nullptr;
    HDC m_hToDC = nullptr;
    HBITMAP m_hCompBitmap = nullptr;
    HBITMAP m_hFromBitmap = nullptr;
    HBITMAP m_hToBitmap = nullptr;
    int32_t m_nElapse = 10;
    int32_t m_nPosition = 0;
    uint32_t m_nStepIndex = 0;
    std::vector<int32_t> m_steps;
};

// Slides the pages horizontally: "LeftRightSlide".
class CLeftRightSlideAnimation : public CSwitchAnimation {
public:
    explicit CLeftRightSlideAnimation(CSwitchAnimationHost* host);

    void Draw(HDC hdc) override;
    void BuildSteps() override;
    // The host's width.
    int32_t GetTotal() override;
    // Renders both pages without their texts into memory bitmaps.
    void BuildCache(HDC hdc) override;
};

// Slides the pages vertically: "TopBottomSlide".
class CTopBottomSlideAnimation : public CLeftRightSlideAnimation {
public:
    explicit CTopBottomSlideAnimation(CSwitchAnimationHost* host);

    void Draw(HDC hdc) override;
    // The host's height.
    int32_t GetTotal() override;
};

// The animation of that "Animation" value for the host; null for any other.
CSwitchAnimation* CreateSwitchAnimation(CSwitchAnimationHost* host, const std::wstring& name);

class CSwitchAnimationHost : public CVelourFrameLayout {
public:
    explicit CSwitchAnimationHost(CVelourView* parent = nullptr);
    ~CSwitchAnimationHost() override;
    // Registered as "SwitchAnimationHost".
    static CVelourView* Create(CVelourView* parent);

    // ---- Overrides, in slot order. ----
    void HandleTimer(uint32_t id) override;
    std::wstring GetClassNameW() const override;
    // "Animation", the animation's own attributes, then the view's.
    void InitAttribute(const CXMLNode& node) override;
    // Also ends the animation, running or not.
    void HandleChildDelete(CVelourView* view) override;
    // Mouse events pass on only while no switch plays.
    void HandleMouseWheel(int32_t delta) override;
    void HandleMouseMove(const CPoint& point, UINT flags) override;
    void HandleMouseHover(const CPoint& point) override;
    void HandleLButtonUp(const CPoint& point) override;
    void HandleLButtonDown(const CPoint& point, BOOL& handled) override;
    void HandleLButtonDblClk(const CPoint& point, BOOL& handled) override;
    void HandleRButtonUp(const CPoint& point, BOOL& handled) override;
    void HandleRButtonDown(const CPoint& point) override;
    // The animation's frame while a switch plays.
    void DrawForeground(HDC hdc) override;

    // ---- Added. ----
    // Posts WM_VELOUR_SWITCH_ANIMATION_FINISH to the owner dialog.
    virtual void HandleFinishAnimation();

    // Switch to the child of that id (nothing when none has it), or to view.
    // Nothing without an animation.
    void ShowView(int32_t id);
    void ShowView(CVelourView* view);
    // The first child that is not hidden; null when none.
    CVelourView* GetShowView();
    // Its id; 0 when none.
    int32_t GetShowViewId();
    CSwitchAnimation* GetAnimation() const { return m_pAnimation; }
    BOOL IsPlaying() const;

protected:
    CSwitchAnimation* m_pAnimation = nullptr;
};

}  // namespace UI
