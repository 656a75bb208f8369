// The velour maker: covers the primary screen with a picture as it would be
// shown as a theme (zoomed by the wheel, on the picture's average colour,
// with soft fades at its right and bottom edges), lays a copy of the main
// window over it that the user drags to choose the part the windows show,
// and saves the zoomed picture and a 122 x 112 thumbnail as a new velour.
#pragma once

#include "velourui/VelourDialog.h"
#include "velourui/VelourManager.h"
#include "velourui/VelourRelativeLayout.h"

#include <cstdint>
#include <memory>
#include <string>

namespace plat {
class Image;
}

namespace UI {

// The strip beside the frame with the save and cancel buttons, from
// "VelourMakeToolbar.xml".
class CVelourMakeToolbar : public CVelourRelativeLayout {
public:
    static constexpr int32_t WIDTH = 250;
    static constexpr int32_t HEIGHT = 125;

    explicit CVelourMakeToolbar(CVelourView* parent = nullptr);
    // Rounded corners: 1 top-left, 2 top-right, 4 bottom-left, 8 bottom-right.
    void SetCornerMask(int32_t mask) { m_nCornerMask = mask; }
    int32_t GetCornerMask() const { return m_nCornerMask; }
    void DrawBackground(HDC hdc) override;

private:
    int32_t m_nCornerMask = 10;
};

// The draggable copy of the main window.
class CVelourMakeCtrl : public CVelourView {
public:
    explicit CVelourMakeCtrl(CVelourView* parent = nullptr);

    // Places the toolbar beside the frame: right of it, or left of it when
    // the right side would leave the bounds.
    void SetRect(const CRect& rect) override;
    void HandleMouseMove(const CPoint& point, UINT flags) override;
    void HandleLButtonUp(const CPoint& point) override;
    void HandleLButtonDown(const CPoint& point, BOOL& handled) override;
    void DrawForeground(HDC hdc) override;

    void SetToolbar(CVelourMakeToolbar* toolbar) { m_pToolbar = toolbar; }
    // Stores the bounds and places the frame at (0, 0) with the preview's size.
    void SetBounds(const CRect& bounds);
    CRect GetBounds() const { return m_rcBounds; }
    // Moves the frame by the distance from the last point, kept inside the
    // bounds.
    void DragTo(const CPoint& point);

private:
    CVelourMakeToolbar* m_pToolbar = nullptr;
    CPoint m_ptLast;
    CRect m_rcBounds;
};

class CVelourMakeDialog : public CVelourDialog {
    VELOUR_DECLARE_MESSAGE_MAP()
public:
    static constexpr int32_t THUMB_WIDTH = 122;
    static constexpr int32_t THUMB_HEIGHT = 112;
    static constexpr int32_t MIN_ZOOM = 10;
    static constexpr int32_t MAX_ZOOM = 1000;
    // The zoomed picture is never made larger than this on either side.
    static constexpr int32_t MAX_SCALED_SIDE = 16384;

    // The picture stays the caller's and must outlive the dialog.
    explicit CVelourMakeDialog(plat::Image* picture);
    ~CVelourMakeDialog() override;

    void SetRect(const CRect& rect) override;
    // The whole window: the maker has no shadow.
    CRect GetClientRect() const override;
    // The composite, then the children's backgrounds.
    void DrawBackground(HDC hdc) override;
    void OnInitDialog() override;
    // Placed full screen by OnInitDialog.
    void OnInitDialogPos() override {}

    LRESULT OnNcHitTest(CPoint point, BOOL& handled);
    LRESULT OnMouseWheel(UINT flags, UINT delta, CPoint point, BOOL& handled);
    void OnNcLButtonDown(WPARAM hitCode, CPoint point, BOOL& handled);
    void OnGetMinMaxInfo(LPARAM info, BOOL& handled);
    void OnSaveVelour(UINT code, WPARAM id, LPARAM source);

    CVelour GetVelour() const { return m_velour; }
    HDC GetPreviewDC() const { return m_hPreviewDC; }
    CRect GetPreviewRect() const { return m_rcPreview; }
    int32_t GetZoom() const { return m_nZoom; }
    CVelourMakeCtrl* GetFrame() const { return m_pFrame; }
    HDC GetCompositeDC() const { return m_hCompositeDC; }
    const plat::Image* GetScaledPicture() const { return m_scaled.get(); }
    // Where the right and bottom fades start; 0 before the first rebuild.
    int32_t GetFadeX() const { return m_nFadeX; }
    int32_t GetFadeY() const { return m_nFadeY; }
    // The composite's part the thumbnail is taken from.
    CSize GetThumbSourceSize() const;

private:
    void RenderMainWindowPreview();
    // FALSE when the zoomed picture or the composite cannot be made; the
    // previous ones are kept then.
    BOOL RebuildImage();
    void ReleaseImages();
    void CreateToolbar();
    // Writes the velour's folder; FALSE (and nothing left behind) on any
    // failure.
    BOOL SaveFiles(const std::wstring& folder);

    CRect m_rcPreview;
    HBITMAP m_hPreviewBitmap = nullptr;
    HDC m_hPreviewDC = nullptr;
    CVelourMakeCtrl* m_pFrame = nullptr;
    plat::Image* m_pPicture = nullptr;
    std::unique_ptr<plat::Image> m_scaled;
    int32_t m_nScreenWidth = 0;
    int32_t m_nScreenHeight = 0;
    HBITMAP m_hCompositeBitmap = nullptr;
    HDC m_hCompositeDC = nullptr;
    CVelour m_velour;
    int32_t m_nZoom = 100;
    int32_t m_nFadeX = 0;
    int32_t m_nFadeY = 0;
};

}  // namespace UI
