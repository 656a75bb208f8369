// The opening and closing animations of a top-level dialog: the layered
// window fades in (or out) while its cached image is drawn growing (or
// shrinking) around a fixed point. Runs on a fast timer of the main window.
#pragma once

#include "plat/gdi.h"
#include "plat/types.h"
#include "velourui/Geometry.h"
#include "velourui/TimerListener.h"

#include <cstdint>
#include <string>
#include <vector>

namespace UI {

class CVelourDialog;
class CXMLNode;

class CDialogAnimation : public CFastTimerListener {
public:
    explicit CDialogAnimation(CVelourDialog* dialog);

    // ---- Virtual operations, in slot order. ----
    ~CDialogAnimation() override;
    // One step of the motion.
    void HandleTimer(uint32_t id) override;
    // "Elapse" and "FixedPoint", each only when present.
    virtual void InitAttribute(const CXMLNode& node);
    // Plays the opening.
    virtual void Show();
    // Plays the closing; the dialog's HandleEndDialog runs at its end.
    virtual void Hide();
    virtual int32_t GetTotal() = 0;
    virtual int32_t GetCurrentWidth() = 0;
    virtual int32_t GetCurrentHeight() = 0;
    // Draws the dialog's full image (source) at the current size into target.
    virtual void Draw(HDC target, HDC source) = 0;

    // While playing, where the client area is drawn in the current frame;
    // otherwise the dialog's client rectangle.
    CRect GetAreoRect();
    BOOL IsPlaying() const { return m_bPlaying; }
    // Playing, and the first size has come.
    BOOL IsStartedAndPlaying() const { return m_bPlaying && !m_bFirstSize ? TRUE : FALSE; }
    // TRUE once: for the dialog's first accepted size.
    BOOL TakeFirstSize();

    CVelourDialog* GetDialog() const { return m_pDialog; }
    int32_t GetElapse() const { return m_nElapse; }
    int32_t GetPosition() const { return m_nPosition; }
    const std::vector<int32_t>& GetSteps() const { return m_steps; }
    CPoint GetFixedPoint() const { return m_ptFixed; }
    CRect GetFrameRect() const { return m_rcFrame; }

    // Whether dialogs play their closing animation; TRUE at start. The
    // facade's IsAnimationOpen and OpenAnimation read and set the same value.
    static BOOL IsAnimationOpen();
    static void SetAnimationOpen(BOOL open);

protected:
    CVelourDialog* m_pDialog;
    BOOL m_bPlaying = TRUE;
    BOOL m_bFirstSize = TRUE;
    int32_t m_nElapse = 5;
    int32_t m_nPosition = 0;
    uint32_t m_nStepIndex = 0;
    std::vector<int32_t> m_steps;
    CPoint m_ptFixed{-1, -1};
    CRect m_rcFrame;
    // Which motion runs: the closing ends at 0, the opening at the total.
    BOOL m_bClosing = FALSE;
};

// Grows the dialog in both directions: "SizeChange".
class CDialogSizeChangeAnimation : public CDialogAnimation {
public:
    // Makes the dialog invisible (constant alpha 0) until its opening plays.
    explicit CDialogSizeChangeAnimation(CVelourDialog* dialog);

    // The larger of the dialog's width and height.
    int32_t GetTotal() override;
    int32_t GetCurrentWidth() override;
    int32_t GetCurrentHeight() override;
    void Draw(HDC target, HDC source) override;
};

// Grows only the width: "LeftRightExpand".
class CDialogLeftRightExpandAnimation : public CDialogSizeChangeAnimation {
public:
    explicit CDialogLeftRightExpandAnimation(CVelourDialog* dialog);

    int32_t GetTotal() override;
    int32_t GetCurrentHeight() override;
};

// Grows only the height: "TopBottomExpand".
class CDialogTopBottomExpandAnimation : public CDialogSizeChangeAnimation {
public:
    explicit CDialogTopBottomExpandAnimation(CVelourDialog* dialog);

    int32_t GetTotal() override;
    int32_t GetCurrentWidth() override;
};

// The animation of that "Animation" value for the dialog; null for any
// other.
CDialogAnimation* CreateDialogAnimation(CVelourDialog* dialog, const std::wstring& name);

}  // namespace UI
