// The stock picture viewer: a borderless, shadowed window that shows one
// picture of a list at a time, fitted to the window, with zoom by the wheel,
// panning by dragging, rotation in quarter turns, full screen, playback of
// animated pictures, previous and next, and saving a copy. One viewer is open
// per process; opening another closes it.
#pragma once

#include "velourui/VelourDialog.h"
#include "velourui/VelourRelativeLayout.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat {
class Image;
}

namespace UI {

class CVelourButton;

// The strip of four tool buttons at the viewer's bottom; made in code only.
class CVelourImageToolbar : public CVelourRelativeLayout {
public:
    explicit CVelourImageToolbar(CVelourView* parent = nullptr);
    // "ImageToolbar.png" behind the buttons.
    void DrawForeground(HDC hdc) override;
};

class CVelourViewImageDialog : public CVelourDialog {
    VELOUR_DECLARE_MESSAGE_MAP()
public:
    static constexpr UINT_PTR TIMER_SCALE_BADGE = 1001;
    static constexpr UINT_PTR TIMER_FRAME = 1002;
    static constexpr int32_t ID_DEFAULT_SIZE = 101;
    static constexpr int32_t ID_FULL_SCREEN = 102;
    static constexpr int32_t ID_ROTATE = 103;
    static constexpr int32_t ID_SAVE_AS = 104;
    static constexpr int32_t ID_PREVIOUS = 201;
    static constexpr int32_t ID_NEXT = 202;
    static constexpr int32_t SHADOW_MARGIN = 12;
    static constexpr int32_t MIN_SCALE_RATE = 10;
    static constexpr int32_t MAX_SCALE_RATE = 1000;

    CVelourViewImageDialog(const std::vector<std::wstring>& paths, const std::wstring& current, int32_t index);
    ~CVelourViewImageDialog() override;

    void SetRect(const CRect& rect) override;
    // The whole window, less the shadow margin while not maximised.
    CRect GetClientRect() const override;
    void HandleMouseLeave() override;
    void HandleMouseMove(const CPoint& point, UINT flags) override;
    // Left and Right move through the list.
    void HandleKeyDown(UINT ch, UINT repeat, UINT flags, BOOL& handled) override;
    void DrawBackground(HDC hdc) override;
    void OnInitDialog() override;
    // Sized to the fitted picture and centred on the work area under the
    // cursor.
    void OnInitDialogPos() override;
    void HandleEscKeyDown(BOOL& handled) override;

    LRESULT OnTimer(WPARAM id, BOOL& handled);
    LRESULT OnSetCursor(WPARAM window, UINT hitCode, UINT mouseMessage, BOOL& handled);
    LRESULT OnMouseWheel(UINT flags, UINT delta, CPoint point, BOOL& handled);
    void OnMouseMove(WPARAM flags, CPoint point, BOOL& handled);
    void OnLButtonUp(WPARAM flags, CPoint point, BOOL& handled);
    void OnLButtonDown(WPARAM flags, CPoint point, BOOL& handled);
    void OnNcLButtonDown(WPARAM hitCode, CPoint point, BOOL& handled);
    void OnBtnClickedDefaultSize(UINT code, WPARAM id, LPARAM source);
    void OnBtnClickedFullScreen(UINT code, WPARAM id, LPARAM source);
    void OnBtnClickedRotate(UINT code, WPARAM id, LPARAM source);
    void OnBtnClickedSaveAs(UINT code, WPARAM id, LPARAM source);
    void OnBtnClickedLeft(UINT code, WPARAM id, LPARAM source);
    void OnBtnClickedRight(UINT code, WPARAM id, LPARAM source);

    // Stores the zoom (percent) and the pan limits it gives.
    void SetScaleRate(int32_t rate);

    int32_t GetScaleRate() const { return m_nScaleRate; }
    int32_t GetRotation() const { return m_nRotation; }
    int32_t GetCurrentIndex() const { return m_nIndex; }
    const std::wstring& GetCurrentPath() const { return m_strCurrent; }
    const plat::Image* GetPicture() const { return m_image.get(); }
    CSize GetImageSize() const { return m_imageSize; }
    CSize GetFittedSize() const { return m_fittedSize; }
    uint32_t GetFrameCount() const { return m_nFrameCount; }
    uint32_t GetCurrentFrame() const { return m_nCurrentFrame; }
    CPoint GetPanOffset() const { return m_ptOffset; }
    CPoint GetPanLimit() const { return m_ptLimit; }
    BOOL IsShowScaleRate() const { return m_bShowScaleRate; }
    // The delay before the next frame, in milliseconds.
    uint32_t GetFrameDelay() const;

    // The window of the viewer opened last, while it exists.
    static HWND GetLastViewer();

private:
    void LoadCurrentImage();
    void ReleaseCurrentImage();
    void FitToWindow();
    void CreateControls();
    void CreateButtons(BOOL animated);
    void UpdateControls();
    void HideControls();
    BOOL CanDragImage();
    void ShowScaleBadge();

    std::vector<std::wstring> m_paths;
    std::wstring m_strCurrent;
    int32_t m_nIndex = 0;
    std::unique_ptr<plat::Image> m_image;
    std::vector<uint32_t> m_frameDelays;
    CSize m_imageSize;
    CSize m_fittedSize;
    uint32_t m_nCurrentFrame = 0;
    uint32_t m_nFrameCount = 0;
    int32_t m_nRotation = 0;
    int32_t m_nScaleRate = 100;
    BOOL m_bShowScaleRate = FALSE;
    CPoint m_ptDragStart;
    CPoint m_ptOffset;
    CPoint m_ptOffsetAtDragStart;
    CPoint m_ptLimit;
    BOOL m_bDragging = FALSE;
    BOOL m_bMouseInside = FALSE;
    CVelourButton* m_pCloseButton = nullptr;
    CVelourButton* m_pLargeCloseButton = nullptr;
    CVelourButton* m_pPrevButton = nullptr;
    CVelourButton* m_pNextButton = nullptr;
    CVelourImageToolbar* m_pToolbar = nullptr;
};

// Opens a viewer on the list at the current path (the first equal element;
// past the list's end when none is), over the owner window, after closing the
// viewer opened before.
void ShowImageViewer(const std::vector<std::wstring>& paths, const std::wstring& current, HWND owner);

}  // namespace UI
