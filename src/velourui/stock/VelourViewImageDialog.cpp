/*
 * Shows pictures from a list one at a time in a shadowed popup window, with zoom, pan, rotation,
 * animation and save. LoadCurrentImage loads m_strCurrent and applies EXIF orientation and
 * m_nRotation. FitToWindow then picks the scale that fits the client area, and SetScaleRate
 * derives the pan limits from it. DrawBackground crops and centres the picture from m_nScaleRate
 * and m_ptOffset, and the mouse, wheel, key and toolbar handlers change those values and redraw.
 * Buttons are created in OnInitDialog and shown only while the mouse is inside. ShowImageViewer
 * keeps a single viewer open by closing the previous one.
 */
#include "velourui/VelourViewImageDialog.h"

#include <algorithm>
#include <cstdlib>

#include "plat/image.h"
#include "plat/user.h"
#include "velourui/DialogAnimation.h"
#include "velourui/MonitorManager.h"
#include "velourui/PaintHelper.h"
#include "velourui/RedrawLock.h"
#include "velourui/StringHelper.h"
#include "velourui/VelourButton.h"
#include "velourui/VelourUI.h"
#include "velourui/VelourUIHelper.h"

namespace UI {

namespace {

// The window of the viewer opened last.
HWND g_lastViewer;

// The path decoded, or else the resource image of that id, copied; empty
// (never null) when neither gives a picture. The image layer refuses files
// it cannot decode and pictures too large to hold before allocating them.
std::unique_ptr<plat::Image> LoadPicture(const std::wstring& path) {
    std::unique_ptr<plat::Image> image = plat::Image::FromFile(path);
    // A file that decodes with Ok status is used; otherwise the same string is tried as a resource
    // image id.
    if (image && image->GetLastStatus() == plat::Status::Ok) return image;
    if (const plat::Image* resource = VelourUI::GetImage(path)) {
        // The resource is cloned, so the viewer owns the picture it rotates and frees.
        std::unique_ptr<plat::Image> copy = resource->Clone();
        if (copy && copy->GetLastStatus() == plat::Status::Ok) return copy;
    }
    return nullptr;
}

CVelourButton* MakeButton(CVelourView* parent, int32_t id, int32_t width, int32_t height, const std::wstring& image,
                          const std::wstring& tips) {
    auto* button = new CVelourButton(parent);
    button->SetId(id);
    button->SetLayoutWidth(width);
    button->SetLayoutHeight(height);
    button->SetImage(image);
    // tips is a string id looked up here; an empty id leaves the button without tips.
    if (!tips.empty()) button->SetTips(VelourUI::GetString(tips));
    return button;
}

}  // namespace

// ---- Toolbar ----

CVelourImageToolbar::CVelourImageToolbar(CVelourView* parent) : CVelourRelativeLayout(parent) {
    SetRedrawAllChild(TRUE);
}

void CVelourImageToolbar::DrawForeground(HDC hdc) {
    // The toolbar background is drawn first, then the child buttons on top of it.
    CPaintHelper::DrawImage(hdc, GetRect(), L"ImageToolbar.png", 0);
    CVelourRelativeLayout::DrawForeground(hdc);
}

// ---- Viewer ----

VELOUR_BEGIN_MESSAGE_MAP(CVelourViewImageDialog, CVelourDialog)
    messageMap.AddHandle(WM_TIMER, &CVelourViewImageDialog::OnTimer);
    messageMap.AddHandle(WM_SETCURSOR, &CVelourViewImageDialog::OnSetCursor);
    messageMap.AddHandle(WM_MOUSEWHEEL, &CVelourViewImageDialog::OnMouseWheel);
    messageMap.AddHandle(WM_MOUSEMOVE, &CVelourViewImageDialog::OnMouseMove);
    messageMap.AddHandle(WM_LBUTTONUP, &CVelourViewImageDialog::OnLButtonUp);
    messageMap.AddHandle(WM_LBUTTONDOWN, &CVelourViewImageDialog::OnLButtonDown);
    messageMap.AddHandle(WM_NCLBUTTONDOWN, &CVelourViewImageDialog::OnNcLButtonDown);
    // Command ids of the toolbar buttons made in CreateButtons and of the previous and next
    // buttons made in CreateControls.
    messageMap.AddCommandHandle(ID_DEFAULT_SIZE, &CVelourViewImageDialog::OnBtnClickedDefaultSize);
    messageMap.AddCommandHandle(ID_FULL_SCREEN, &CVelourViewImageDialog::OnBtnClickedFullScreen);
    messageMap.AddCommandHandle(ID_ROTATE, &CVelourViewImageDialog::OnBtnClickedRotate);
    messageMap.AddCommandHandle(ID_SAVE_AS, &CVelourViewImageDialog::OnBtnClickedSaveAs);
    messageMap.AddCommandHandle(ID_PREVIOUS, &CVelourViewImageDialog::OnBtnClickedLeft);
    messageMap.AddCommandHandle(ID_NEXT, &CVelourViewImageDialog::OnBtnClickedRight);
VELOUR_END_MESSAGE_MAP()

CVelourViewImageDialog::CVelourViewImageDialog(const std::vector<std::wstring>& paths, const std::wstring& current,
                                               int32_t index)
    : CVelourDialog(std::wstring()), m_paths(paths), m_strCurrent(current), m_nIndex(index) {
    SetAllowMove(TRUE);
    // Runs before the window exists. With an empty rect, FitToWindow sizes against the work area
    // of the monitor under the cursor, and the m_fittedSize it leaves is what OnInitDialog and
    // OnInitDialogPos use.
    LoadCurrentImage();
}

CVelourViewImageDialog::~CVelourViewImageDialog() { ReleaseCurrentImage(); }

HWND CVelourViewImageDialog::GetLastViewer() {
    // A remembered handle whose window has since gone yields a null HWND.
    return (g_lastViewer && ::IsWindow(g_lastViewer)) ? g_lastViewer : HWND();
}

void CVelourViewImageDialog::ReleaseCurrentImage() {
    // The frame timer is only set for animated pictures, and only once there is a window.
    if (m_nFrameCount > 1 && m_hWnd) KillTimer(TIMER_FRAME);
    m_image.reset();
    m_frameDelays.clear();
    // Back to a single still frame until a new picture says otherwise.
    m_nFrameCount = 1;
    m_nCurrentFrame = 0;
}

void CVelourViewImageDialog::LoadCurrentImage() {
    ReleaseCurrentImage();
    std::unique_ptr<plat::Image> picture = LoadPicture(m_strCurrent);
    if (picture) {
        // EXIF orientation is applied first, so m_nRotation turns the picture as it is meant to be
        // seen.
        CVelourUIHelper::RotateImageByExif(picture.get());
        // Without a user turn, the picture is kept as loaded with all its frames. A turned picture
        // becomes one still bitmap, so m_nFrameCount is 1 on that path.
        if (m_nRotation == 0) {
            m_nFrameCount = std::max<uint32_t>(1, picture->GetFrameCount());
            if (m_nFrameCount > 1) m_frameDelays = picture->GetFrameDelays();
            m_image = std::move(picture);
        } else {
            // 90 and 270 swap the sides: an 800 x 600 picture turned by 90 needs a 600 x 800
            // bitmap.
            const bool quarter = m_nRotation != 180;
            const int32_t w = quarter ? picture->GetHeight() : picture->GetWidth();
            const int32_t h = quarter ? picture->GetWidth() : picture->GetHeight();
            auto turned = std::make_unique<plat::Image>(w, h);
            // m_nRotation only takes 0, 90, 180 or 270 from OnBtnClickedRotate, and 0 never
            // reaches this branch.
            const plat::RotateType how = m_nRotation == 90    ? plat::RotateType::Rotate90
                                         : m_nRotation == 180 ? plat::RotateType::Rotate180
                                                              : plat::RotateType::Rotate270;
            // A bitmap the size of the turned picture may be refused: then
            // nothing is shown rather than a wrong picture.
            if (turned->GetLastStatus() == plat::Status::Ok && picture->RotateFlip(how) == plat::Status::Ok) {
                plat::Graphics graphics(turned.get());
                graphics.SetInterpolationMode(plat::InterpolationMode::HighQualityBicubic);
                // RotateFlip has already turned picture in place, so it is drawn unscaled at the
                // origin of a bitmap of its new size.
                graphics.DrawImage(picture.get(), 0, 0);
                m_image = std::move(turned);
            }
            m_nFrameCount = 1;
        }
    }
    // Also runs when loading failed: m_image is then empty, and FitToWindow returns at once,
    // leaving the scale as it was.
    FitToWindow();
}

void CVelourViewImageDialog::FitToWindow() {
    if (!m_image) return;
    m_imageSize = CSize(m_image->GetWidth(), m_image->GetHeight());
    // Guards the division by the width when the rate is computed below.
    if (m_imageSize.cx == 0) return;
    CRect bound = GetClientRect();
    // Before the window has a rect, the bound is the work area of the monitor under the cursor.
    if (GetRect().IsRectEmpty()) {
        POINT cursor{};
        ::GetCursorPos(&cursor);
        bound = VelourUI::MonitorFromPoint(CPoint(cursor.x, cursor.y)).rcWork;
    }
    m_fittedSize = m_imageSize;
    if (bound.Width() > 0 && bound.Height() > 0) {
        const float rw = static_cast<float>(m_fittedSize.cx) / static_cast<float>(bound.Width());
        const float rh = static_cast<float>(m_fittedSize.cy) / static_cast<float>(bound.Height());
        // The side that overflows most is fitted and the other is scaled by the same ratio. For
        // example, 3000 x 1000 in a 1500 x 900 bound gives rw 2 and rh 1.11, so the fitted size is
        // 1500 x 500 at rate 50. A picture smaller than the bound keeps its size and gets rate
        // 100.
        if (rw >= 1 && rw >= rh) {
            m_fittedSize.cx = bound.Width();
            m_fittedSize.cy = static_cast<int32_t>(static_cast<float>(m_fittedSize.cy) / rw);
        } else if (rh >= 1 && rh >= rw) {
            m_fittedSize.cy = bound.Height();
            m_fittedSize.cx = static_cast<int32_t>(static_cast<float>(m_fittedSize.cx) / rh);
        }
    }
    // The rate is a percentage derived from the widths alone.
    SetScaleRate(m_fittedSize.cx * 100 / m_imageSize.cx);
}

void CVelourViewImageDialog::SetScaleRate(int32_t rate) {
    // A picture thousands of times wider than the screen would fit at 0 %,
    // which no pan limit or source rectangle can be divided by.
    m_nScaleRate = std::max(rate, 1);
    const CRect client = GetClientRect();
    const int64_t scaledW = int64_t(m_imageSize.cx) * m_nScaleRate / 100;
    const int64_t scaledH = int64_t(m_imageSize.cy) * m_nScaleRate / 100;
    // The limit is half the overflow of the scaled picture past the client, in picture pixels. A
    // picture 2000 wide at rate 200 in a 1000-wide client scales to 4000, giving overflow 3000,
    // half 1500, which is 750 picture pixels. No overflow gives 0, and 0 on both axes makes
    // CanDragImage refuse dragging.
    m_ptLimit.x = scaledW > client.Width() ? static_cast<int32_t>((scaledW - client.Width()) / 2 * 100 / m_nScaleRate) : 0;
    m_ptLimit.y =
        scaledH > client.Height() ? static_cast<int32_t>((scaledH - client.Height()) / 2 * 100 / m_nScaleRate) : 0;
}

CRect CVelourViewImageDialog::GetClientRect() const {
    CRect rect = GetRect();
    // A restored window keeps SHADOW_MARGIN on each side for the shadow; a maximised one uses its
    // whole rect.
    if (m_hWnd && ::IsWindow(m_hWnd) && !::IsZoomed(m_hWnd))
        rect.InflateRect(-SHADOW_MARGIN, -SHADOW_MARGIN, -SHADOW_MARGIN, -SHADOW_MARGIN);
    return rect;
}

void CVelourViewImageDialog::SetRect(const CRect& rect) {
    CRedrawLock lock(this);
    CVelourDialog::SetRect(rect);
    // Every resize refits the picture, which resets the zoom to the fitted rate.
    FitToWindow();
}

void CVelourViewImageDialog::DrawBackground(HDC hdc) {
    const CRect client = GetClientRect();
    CRect shadow = client;
    shadow.InflateRect(SHADOW_MARGIN, SHADOW_MARGIN, SHADOW_MARGIN, SHADOW_MARGIN);
    // The shadow image spans the client plus the margin GetClientRect took off.
    CPaintHelper::DrawImage(hdc, shadow, L"ImageShadow.png", 0);

    if (m_image && m_imageSize.cx > 0 && m_imageSize.cy > 0) {
        const int32_t rate = m_nScaleRate;
        const int32_t scaledW = static_cast<int32_t>(int64_t(m_imageSize.cx) * rate / 100);
        const int32_t scaledH = static_cast<int32_t>(int64_t(m_imageSize.cy) * rate / 100);
        int32_t srcX = 0, srcY = 0, srcW = m_imageSize.cx, srcH = m_imageSize.cy;
        CRect dest = client;
        if (scaledW > client.Width()) {
            // If the scaled picture is wider than the client, the source starts half the overflow
            // in (in picture pixels) and spans the middle, so the crop is centred. If it is
            // narrower, the destination shrinks to the scaled width and is centred.
            srcX = (scaledW - client.Width()) / 2 * 100 / rate;
            srcW = m_imageSize.cx - 2 * srcX;
        } else if (scaledW < client.Width()) {
            dest.left = client.left + (client.Width() - scaledW) / 2;
            dest.right = dest.left + scaledW;
        }
        if (scaledH > client.Height()) {
            srcY = (scaledH - client.Height()) / 2 * 100 / rate;
            srcH = m_imageSize.cy - 2 * srcY;
        } else {
            dest.top = client.top + (client.Height() - scaledH) / 2;
            dest.bottom = dest.top + scaledH;
        }
        // The pan offset shifts the crop and is clamped to stay inside the picture. A picture 2000
        // wide at rate 100 in a 1000-wide client gives srcX 500 and srcW 1000; an offset of 200
        // moves srcX to 700, and srcX can be at most 1000.
        srcX = std::clamp(srcX + m_ptOffset.x, 0, std::max(0, m_imageSize.cx - srcW));
        srcY = std::clamp(srcY + m_ptOffset.y, 0, std::max(0, m_imageSize.cy - srcH));
        // At 100 % the source is taken at the destination size, so picture pixels map one to one.
        if (rate == 100) {
            srcW = dest.Width();
            srcH = dest.Height();
        }
        plat::Graphics graphics(hdc);
        graphics.DrawImage(m_image.get(), plat::Rect{dest.left, dest.top, dest.Width(), dest.Height()}, srcX, srcY,
                           srcW, srcH);
    }
    // Child controls paint over the picture.
    CVelourLayout::DrawBackground(hdc);

    if (m_bShowScaleRate) {
        const CSize badge = VelourUI::GetImageSize(L"ImageScaleRateBkg.png");
        // A badge centred in the client shows the scale rate number while m_bShowScaleRate is set.
        CRect r(client.left + (client.Width() - badge.cx) / 2, client.top + (client.Height() - badge.cy) / 2, 0, 0);
        r.right = r.left + badge.cx;
        r.bottom = r.top + badge.cy;
        CPaintHelper::DrawImage(hdc, r, L"ImageScaleRateBkg.png", 0);
        CPaintHelper::DrawTextW(hdc, r, CStringHelper::IntToString(m_nScaleRate), L"ID_FONT_BOLD", L"ID_COLOR_WHITE",
                                DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
}

void CVelourViewImageDialog::OnInitDialog() {
    // The size-change animation is only set up when the fitted picture is at most 1024 x 768.
    if (m_fittedSize.cx <= 1024 && m_fittedSize.cy <= 768 && m_pDialogAnimation == nullptr)
        m_pDialogAnimation = CreateDialogAnimation(this, L"SizeChange");
    CVelourDialog::OnInitDialog();
    CreateControls();
    if (m_nFrameCount > 1) {
        m_nCurrentFrame = 0;
        // Animation starts here because the timer needs the window; each tick re-arms the timer
        // with the next frame's delay.
        SetTimer(TIMER_FRAME, GetFrameDelay(), nullptr);
    }
    // Controls stay hidden until the mouse first moves inside.
    HideControls();
}

void CVelourViewImageDialog::OnInitDialogPos() {
    POINT cursor{};
    ::GetCursorPos(&cursor);
    const CRect work = VelourUI::MonitorFromPoint(CPoint(cursor.x, cursor.y)).rcWork;
    // The window is the fitted picture plus the shadow margins, at least 625 x 425, centred in the
    // work area of the cursor's monitor.
    const int32_t width = std::max(m_fittedSize.cx + 2 * SHADOW_MARGIN, 625);
    const int32_t height = std::max(m_fittedSize.cy + 2 * SHADOW_MARGIN, 425);
    SetWindowPos(HWND(), work.left + (work.Width() - width) / 2, work.top + (work.Height() - height) / 2, width,
                 height, SWP_SHOWWINDOW);
}

void CVelourViewImageDialog::HandleEscKeyDown(BOOL& handled) {
    // The close is posted, so it runs after the key handling returns.
    PostMessageW(WM_CLOSE, 0, 0);
    handled = TRUE;
}

void CVelourViewImageDialog::CreateControls() {
    // Two close buttons share IDCANCEL: UpdateControls shows the small one in a restored window
    // and the large one when maximised.
    m_pCloseButton = MakeButton(this, IDCANCEL, 25, 25, L"ImageClose.png", L"IDS_CLOSE_TIPS");
    m_pCloseButton->SetLayoutAlignParentRight(0);
    m_pCloseButton->SetLayoutAlignParentTop(0);

    m_pLargeCloseButton = MakeButton(this, IDCANCEL, 42, 42, L"ImageClose2.png", L"IDS_CLOSE_TIPS");
    m_pLargeCloseButton->SetLayoutAlignParentRight(0);
    m_pLargeCloseButton->SetLayoutAlignParentTop(0);
    m_pLargeCloseButton->SetState(ViewState::Hidden);

    // Previous and next buttons exist only when there is more than one path; the code that uses
    // them checks for null.
    if (m_paths.size() > 1) {
        m_pPrevButton = MakeButton(this, ID_PREVIOUS, 64, 64, L"ImageLeft.png", L"");
        m_pPrevButton->SetLayoutAlignParentLeft(5);
        m_pPrevButton->SetLayoutAlignParentVerticalCenter(0);
        m_pNextButton = MakeButton(this, ID_NEXT, 64, 64, L"ImageRight.png", L"");
        m_pNextButton->SetLayoutAlignParentRight(5);
        m_pNextButton->SetLayoutAlignParentVerticalCenter(0);
    }

    m_pToolbar = new CVelourImageToolbar(this);
    // Animated pictures get the rotate button's other image and tips.
    CreateButtons(m_nFrameCount > 1 ? TRUE : FALSE);
    m_pToolbar->SetLayoutWidth(184);
    m_pToolbar->SetLayoutHeight(40);
    m_pToolbar->SetLayoutAlignParentHorizontalCenter(0);
    m_pToolbar->SetLayoutAlignParentBottom(0);
}

void CVelourViewImageDialog::CreateButtons(BOOL animated) {
    struct Spec {
        int32_t id, height, left;
        const wchar_t* tips;
        const wchar_t* image;
    };
    // Buttons sit 41 pixels apart inside the 184-pixel toolbar.
    const Spec specs[] = {
        {ID_DEFAULT_SIZE, 20, 20, L"IDS_IMAGE_DEFAULT_SIZE_TIPS", L"ImageDefaultSize.png"},
        {ID_FULL_SCREEN, 20, 61, L"IDS_IMAGE_FULL_SCREEN_TIPS", L"ImageFullScreen.png"},
        {ID_ROTATE, 24, 102, animated ? L"IDS_IMAGE_GIF_ROTATE_TIPS" : L"IDS_IMAGE_ROTATE_TIPS",
         animated ? L"ImageRotate2.png" : L"ImageRotate.png"},
        {ID_SAVE_AS, 20, 143, L"IDS_IMAGE_SAVE_AS_TIPS", L"ImageSave.png"},
    };
    for (const Spec& s : specs) {
        CVelourButton* button = MakeButton(m_pToolbar, s.id, 21, s.height, s.image, s.tips);
        button->SetLayoutAlignParentLeft(s.left);
        button->SetLayoutAlignParentVerticalCenter(0);
    }
}

void CVelourViewImageDialog::UpdateControls() {
    const BOOL zoomed = IsZoomed();
    if (m_pCloseButton) m_pCloseButton->SetVisible(!zoomed);
    if (m_pLargeCloseButton) m_pLargeCloseButton->SetVisible(zoomed);
    if (m_pToolbar) m_pToolbar->SetVisible(TRUE);
    const int32_t count = static_cast<int32_t>(m_paths.size());
    // Tips name the 1-based position the button leads to: with m_nIndex 2 of 5, previous shows 2/5
    // and next shows 4/5. At the first picture previous is hidden, and at the last picture next is
    // hidden.
    if (m_pPrevButton) {
        m_pPrevButton->SetState(ViewState::Normal);
        if (m_nIndex == 0) {
            m_pPrevButton->SetState(ViewState::Hidden);
            m_pPrevButton->SetTips(VelourUI::GetString(L"IDS_ALREADY_FIRST_IMAGE"));
        } else {
            m_pPrevButton->SetTips(VelourUI::StringFormat(L"%d/%d", m_nIndex, count));
        }
    }
    if (m_pNextButton) {
        m_pNextButton->SetState(ViewState::Normal);
        if (m_nIndex == count - 1) {
            m_pNextButton->SetState(ViewState::Hidden);
            m_pNextButton->SetTips(VelourUI::GetString(L"IDS_ALREADY_LAST_IMAGE"));
        } else {
            m_pNextButton->SetTips(VelourUI::StringFormat(L"%d/%d", m_nIndex + 2, count));
        }
    }
}

void CVelourViewImageDialog::HideControls() {
    // Null entries are skipped, since the navigation buttons may not exist.
    for (CVelourView* view : {static_cast<CVelourView*>(m_pCloseButton), static_cast<CVelourView*>(m_pLargeCloseButton),
                              static_cast<CVelourView*>(m_pToolbar), static_cast<CVelourView*>(m_pPrevButton),
                              static_cast<CVelourView*>(m_pNextButton)})
        if (view) view->SetVisible(FALSE);
}

void CVelourViewImageDialog::HandleMouseMove(const CPoint& point, UINT flags) {
    CVelourDialog::HandleMouseMove(point, flags);
    // Only the first move after entering shows the controls; HandleMouseLeave clears
    // m_bMouseInside so the next entry shows them again.
    if (!m_bMouseInside) {
        {
            CRedrawLock lock(this);
            UpdateControls();
        }
        m_bMouseInside = TRUE;
        RedrawView(TRUE);
    }
}

void CVelourViewImageDialog::HandleMouseLeave() {
    CVelourDialog::HandleMouseLeave();
    m_bMouseInside = FALSE;
    {
        CRedrawLock lock(this);
        HideControls();
    }
    if (m_hWnd) RedrawView(TRUE);
}

void CVelourViewImageDialog::HandleKeyDown(UINT ch, UINT repeat, UINT flags, BOOL& handled) {
    const int32_t count = static_cast<int32_t>(m_paths.size());
    int32_t target = -1;
    // Left and right step within the list; any other key, or a step past either end, goes to the
    // base handling.
    if (ch == VK_LEFT && m_nIndex > 0)
        target = m_nIndex - 1;
    else if (ch == VK_RIGHT && m_nIndex < count - 1)
        target = m_nIndex + 1;
    if (target < 0 || target >= count) {
        CVelourView::HandleKeyDown(ch, repeat, flags, handled);
        return;
    }
    m_nIndex = target;
    // The new path is loaded with the same m_nRotation, since the rotation is not reset here.
    m_strCurrent = m_paths[static_cast<size_t>(target)];
    UpdateControls();
    LoadCurrentImage();
    RedrawView(TRUE);
    handled = TRUE;
}

uint32_t CVelourViewImageDialog::GetFrameDelay() const {
    if (m_frameDelays.empty()) return 100;
    // Frame delays are in hundredths of a second, so 5 becomes 50 ms; a zero delay, or no delays
    // at all, falls back to 100 ms.
    const uint32_t delay = m_frameDelays[m_nCurrentFrame % m_frameDelays.size()] * 10;
    return delay == 0 ? 100 : delay;
}

void CVelourViewImageDialog::ShowScaleBadge() {
    m_bShowScaleRate = TRUE;
    KillTimer(TIMER_SCALE_BADGE);
    // Restarting the one-second timer keeps the badge up for a second after the last change.
    SetTimer(TIMER_SCALE_BADGE, 1000, nullptr);
}

LRESULT CVelourViewImageDialog::OnTimer(WPARAM id, BOOL& handled) {
    if (id == TIMER_SCALE_BADGE) {
        m_bShowScaleRate = FALSE;
        KillTimer(TIMER_SCALE_BADGE);
        RedrawView(TRUE);
        return 0;
    }
    if (id == TIMER_FRAME) {
        if (!m_image || m_nFrameCount <= 1) {
            KillTimer(TIMER_FRAME);
            return 0;
        }
        // The counter advances, the image selects that frame modulo the count, and the counter
        // wraps to 0 after the last frame; the timer is then re-armed with the new frame's delay.
        ++m_nCurrentFrame;
        m_image->SelectActiveFrame(m_nCurrentFrame % m_nFrameCount);
        if (m_nCurrentFrame >= m_nFrameCount) m_nCurrentFrame = 0;
        KillTimer(TIMER_FRAME);
        SetTimer(TIMER_FRAME, GetFrameDelay(), nullptr);
        RedrawView(TRUE);
        return 0;
    }
    // Other timer ids are left to the base dialog.
    handled = FALSE;
    return 0;
}

BOOL CVelourViewImageDialog::CanDragImage() {
    // Dragging is possible only when the picture overflows on some axis and the cursor is over no
    // child control.
    if (m_ptLimit.x == 0 && m_ptLimit.y == 0) return FALSE;
    POINT cursor{};
    ::GetCursorPos(&cursor);
    CPoint point(cursor.x, cursor.y);
    ScreenToClient(point);
    return CVelourDialog::HitTest(point) == nullptr ? TRUE : FALSE;
}

LRESULT CVelourViewImageDialog::OnSetCursor(WPARAM window, UINT hitCode, UINT mouseMessage, BOOL& handled) {
    if (CanDragImage()) {
        ::SetCursor(::LoadCursor(nullptr, IDC_HAND));
        // The nonzero return keeps the hand cursor instead of the base one.
        return 1;
    }
    return CVelourDialog::OnSetCursor(window, hitCode, mouseMessage, handled);
}

LRESULT CVelourViewImageDialog::OnMouseWheel(UINT, UINT delta, CPoint, BOOL&) {
    // A partial notch counts as a whole one in its direction.
    int32_t d = static_cast<int16_t>(delta);
    if (d > 0 && d < WHEEL_DELTA)
        d = WHEEL_DELTA;
    else if (d < 0 && d > -WHEEL_DELTA)
        d = -WHEEL_DELTA;
    int64_t rate = m_nScaleRate;
    for (int32_t i = std::abs(d / WHEEL_DELTA); i > 0; --i) {
        // Each notch multiplies or divides the rate by 1.2: from 100, up gives 120 then 144, and
        // down gives 83. The result is clamped to the range MIN_SCALE_RATE to MAX_SCALE_RATE.
        rate = d > 0 ? rate * 120 / 100 : rate * 100 / 120;
        // Past either end nothing more can change.
        if (rate > MAX_SCALE_RATE || rate < MIN_SCALE_RATE) break;
    }
    SetScaleRate(static_cast<int32_t>(std::clamp<int64_t>(rate, MIN_SCALE_RATE, MAX_SCALE_RATE)));
    ShowScaleBadge();
    // The posted WM_SETCURSOR refreshes the cursor, since the new rate may turn dragging on or
    // off.
    PostMessageW(WM_SETCURSOR, static_cast<WPARAM>(m_hWnd.id), HTCLIENT);
    RedrawView(TRUE);
    return 1;
}

void CVelourViewImageDialog::OnLButtonDown(WPARAM, CPoint point, BOOL& handled) {
    // handled stays FALSE so the base dialog still sees the press.
    handled = FALSE;
    if (CanDragImage()) {
        // The start point and offset are kept, so each move computes the offset from the drag
        // start rather than from the previous move.
        m_ptDragStart = point;
        m_ptOffsetAtDragStart = m_ptOffset;
        m_bDragging = TRUE;
        SetCapture(nullptr);
    }
}

void CVelourViewImageDialog::OnNcLButtonDown(WPARAM, CPoint, BOOL& handled) {
    // While the picture can be panned a press drags the picture, not the
    // window.
    handled = CanDragImage();
}

void CVelourViewImageDialog::OnMouseMove(WPARAM, CPoint point, BOOL& handled) {
    if (!m_bDragging) {
        handled = FALSE;
        return;
    }
    // Screen movement is converted to picture pixels and reversed: at rate 200, a 50-pixel drag to
    // the right gives dx -25, which moves the crop left so the picture follows the cursor.
    const int32_t dx = (m_ptDragStart.x - point.x) * 100 / m_nScaleRate;
    const int32_t dy = (m_ptDragStart.y - point.y) * 100 / m_nScaleRate;
    if (dx == 0 && dy == 0) return;
    // Clamped to the pan limits from SetScaleRate; the view only redraws when the offset actually
    // changes.
    const CPoint offset(std::clamp(m_ptOffsetAtDragStart.x + dx, -m_ptLimit.x, m_ptLimit.x),
                        std::clamp(m_ptOffsetAtDragStart.y + dy, -m_ptLimit.y, m_ptLimit.y));
    if (offset != m_ptOffset) {
        m_ptOffset = offset;
        RedrawView(TRUE);
    }
}

void CVelourViewImageDialog::OnLButtonUp(WPARAM, CPoint, BOOL& handled) {
    if (m_bDragging) {
        m_bDragging = FALSE;
        ReleaseCapture();
    }
    handled = FALSE;
}

void CVelourViewImageDialog::OnBtnClickedDefaultSize(UINT, WPARAM, LPARAM) {
    // Back to 100 %, with the crop centred again by clearing every offset.
    SetScaleRate(100);
    ShowScaleBadge();
    m_ptDragStart = CPoint();
    m_ptOffset = CPoint();
    m_ptOffsetAtDragStart = CPoint();
    RedrawView(TRUE);
}

void CVelourViewImageDialog::OnBtnClickedFullScreen(UINT, WPARAM, LPARAM source) {
    const BOOL maximise = !IsZoomed();
    ShowWindow(maximise ? SW_MAXIMIZE : SW_RESTORE);
    // Runs the mouse-move path, which shows the controls if the mouse was not already counted as
    // inside.
    HandleMouseMove(CPoint(0, 0), 0);
    // source carries the clicked button, whose image and tips switch between entering and leaving
    // full screen.
    if (CVelourView* view = CVelourView::FromParam(source)) {
        view->SetImage(maximise ? L"ImageQuitFullScreen.png" : L"ImageFullScreen.png");
        view->SetTips(VelourUI::GetString(maximise ? L"IDS_IMAGE_CANCEL_FULL_SCREEN_TIPS"
                                                   : L"IDS_IMAGE_FULL_SCREEN_TIPS"));
        view->RedrawView(FALSE);
    }
}

void CVelourViewImageDialog::OnBtnClickedRotate(UINT, WPARAM, LPARAM) {
    // Animated pictures are not turned.
    if (m_nFrameCount > 1) return;
    // Each click adds a quarter turn, with 270 wrapping to 0. The picture is reloaded from its
    // path and turned once by the total, so turns never stack on an already resampled bitmap.
    m_nRotation = (m_nRotation + 90) % 360;
    LoadCurrentImage();
    RedrawView(TRUE);
}

void CVelourViewImageDialog::OnBtnClickedSaveAs(UINT, WPARAM, LPARAM) {
    const BOOL animated = m_nFrameCount > 1 ? TRUE : FALSE;
    const std::wstring target = CVelourUIHelper::PicSaveAsDialog(m_strCurrent, m_hWnd, animated);
    if (target.empty()) return;
    std::wstring failure;
    // Animated pictures are copied as files so every frame is kept; still ones are saved from
    // m_image, with any rotation applied.
    const BOOL saved = animated ? CVelourUIHelper::CopyFileReplacing(m_strCurrent, target, &failure)
                                : CVelourUIHelper::SaveImage(m_image.get(), target, &failure);
    if (saved) return;
    int checkState = 0;
    std::wstring editText, editTips;
    // The failure text from the save or copy is shown in a message box.
    MsgBox(failure, L"", 0, L"", L"", L"", checkState, editText, editTips, 0, 0);
}

void CVelourViewImageDialog::OnBtnClickedLeft(UINT, WPARAM, LPARAM) {
    BOOL handled = FALSE;
    // The buttons reuse the arrow-key path, including its bounds checks.
    HandleKeyDown(VK_LEFT, 1, 0, handled);
}

void CVelourViewImageDialog::OnBtnClickedRight(UINT, WPARAM, LPARAM) {
    BOOL handled = FALSE;
    HandleKeyDown(VK_RIGHT, 1, 0, handled);
}

void ShowImageViewer(const std::vector<std::wstring>& paths, const std::wstring& current, HWND owner) {
    const auto found = std::find(paths.begin(), paths.end(), current);
    // index is the position of current within paths.
    const auto index = static_cast<int32_t>(found - paths.begin());
    // Only one viewer is kept: the previous one is hidden at once and closed through a posted
    // message.
    if (HWND last = CVelourViewImageDialog::GetLastViewer()) {
        ::ShowWindow(last, SW_HIDE);
        ::PostMessage(last, WM_CLOSE, 0, 0);
    }
    auto* viewer = new CVelourViewImageDialog(paths, current, index);
    if (!viewer->Create(owner, WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) {
        // A viewer whose window could not be created is deleted here and never remembered.
        delete viewer;
        return;
    }
    g_lastViewer = viewer->GetHWND();
}

}  // namespace UI
