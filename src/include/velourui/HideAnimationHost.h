// A host of exactly two children: a main view and, along its right or
// bottom edge, a panel that slides out over the edge and back in three
// frames while the main view takes the space it leaves.
#pragma once

#include "plat/gdi.h"
#include "plat/types.h"
#include "velourui/VelourView.h"

#include <cstdint>
#include <string>

namespace UI {

class CHideAnimationHost;
class CXMLNode;

// The motion of the panel; runs on the host's timer 0, driven by the host.
class CHideAnimation {
public:
    CHideAnimation(CHideAnimationHost* host, const std::wstring& name);
    // Releases the cache.
    virtual ~CHideAnimation();

    CHideAnimation(const CHideAnimation&) = delete;
    CHideAnimation& operator=(const CHideAnimation&) = delete;

    // ---- Virtual operations, in slot order. ----
    // One frame: the other view, then a slice of the panel's image.
    virtual void Draw(HDC hdc);
    virtual void Start();
    // The arrangement while a motion plays.
    virtual void SetRect(const CRect& rect) = 0;
    // The three-step schedule; TRUE from the third step on.
    virtual BOOL Step() = 0;

    // Slide the panel out, or back in; nothing when it already is so.
    void HideView(CVelourView* view);
    void ShowView(CVelourView* view);
    void HandleTimer(uint32_t id);
    BOOL IsPlaying() const { return m_bPlaying; }
    // Whether the panel counts as shown (before any motion: every child of
    // the host is visible).
    BOOL IsHideViewShown() const;
    void BuildCache();
    void ReleaseCache();

    const std::wstring& GetName() const { return m_strName; }
    CVelourView* GetHideView() const { return m_pHideView; }
    CVelourView* GetOtherView() const { return m_pOtherView; }
    int32_t GetProgress() const { return m_nProgress; }
    int32_t GetElapse() const { return m_nElapse; }

protected:
    // Names the panel and the other view; FALSE when the view is not the
    // host's second child, or (debug assertion) when the host does not have
    // exactly two children.
    BOOL TakeViews(CVelourView* view);

    CVelourView* m_pHideView = nullptr;
    CVelourView* m_pOtherView = nullptr;
    CHideAnimationHost* m_pHost;
    HDC m_hCacheDC = nullptr;
    HBITMAP m_hCacheBitmap = nullptr;
    int32_t m_nElapse = 25;
    int32_t m_nProgress = 0;
    int32_t m_nStepCount = 0;
    BOOL m_bPlaying = FALSE;
    std::wstring m_strName;
};

// A panel at the right edge: "LeftRightHide".
class CLeftRightHideAnimation : public CHideAnimation {
public:
    explicit CLeftRightHideAnimation(CHideAnimationHost* host, const std::wstring& name = L"LeftRightHide");

    void Draw(HDC hdc) override;
    void Start() override;
    void SetRect(const CRect& rect) override;
    BOOL Step() override;
    // The panel's width.
    virtual int32_t GetTotal();
};

// A panel at the bottom edge: "TopBottomHide".
class CTopBottomHideAnimation : public CLeftRightHideAnimation {
public:
    explicit CTopBottomHideAnimation(CHideAnimationHost* host);

    void Draw(HDC hdc) override;
    void SetRect(const CRect& rect) override;
    // The panel's height.
    int32_t GetTotal() override;
};

// The animation of that "Animation" value; null (debug assertion) for any
// other.
CHideAnimation* CreateHideAnimation(CHideAnimationHost* host, const std::wstring& name);

class CHideAnimationHost : public CVelourView {
public:
    explicit CHideAnimationHost(CVelourView* parent = nullptr);
    ~CHideAnimationHost() override;
    // Registered as "HideAnimationHost".
    static CVelourView* Create(CVelourView* parent);

    // ---- Overrides, in slot order. ----
    void HandleTimer(uint32_t id) override;
    std::wstring GetClassNameW() const override;
    // "Animation", then the view's attributes.
    void InitAttribute(const CXMLNode& node) override;
    // Places the panel at the edge and the main view beside it; nothing
    // without an animation, only the motion's arrangement while it plays.
    void SetRect(const CRect& rect) override;
    void DrawForeground(HDC hdc) override;

    // ---- Added. ----
    // By child id (nothing when none has it) or by view; nothing without an
    // animation.
    void HideView(int32_t id);
    void HideView(CVelourView* view);
    void ShowView(int32_t id);
    void ShowView(CVelourView* view);
    CHideAnimation* GetAnimation() const { return m_pAnimation; }

protected:
    CHideAnimation* m_pAnimation = nullptr;
};

}  // namespace UI
