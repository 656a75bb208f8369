/*
 * Runs a full-screen, topmost editor that turns a picture into a velour. The mouse wheel zooms the
 * picture, which is composed onto a screen-sized bitmap that fades into the picture's own colour
 * at the right and bottom. A draggable frame over it shows a snapshot of the main window, with a
 * toolbar at its side. OnInitDialog must take the snapshot before CreateToolbar, because the frame
 * takes its size from the preview rectangle. The picture's colour is the global theme colour while
 * a composite exists; releasing it restores the manager's. Saving writes theme.png and thumb.png
 * into a new folder and ends with IDOK.
 */
#include "velourui/VelourMakeDialog.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "plat/image.h"
#include "plat/text.h"
#include "plat/user.h"
#include "velourui/ColorManager.h"
#include "velourui/PaintHelper.h"
#include "velourui/VelourUI.h"
#include "velourui/VelourUIHelper.h"

namespace UI {

namespace {

// The text child of the toolbar layout that tells the user what to do, and
// tells of a failed save.
constexpr int32_t ID_TOOLBAR_TEXT = 100001;
// The fades are 256 pixels wide, or half the picture when it is narrower
// than twice that.
constexpr int32_t FADE = 256;

// Converts to UTF-8 with forward slashes, the form the POSIX calls below take.
std::string Native(const std::wstring& path) {
    std::string s = plat::WideToUtf8(path, true);
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

// Writes the bytes to a temporary file beside the target and renames it
// over the target, so that a velour picture is either whole or absent.
bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
    const size_t slash = path.find_last_of('/');
    // The temporary file goes in the target's folder (the working directory when there is no
    // slash), so the rename stays on one file system and replaces the target in one step.
    std::string temp = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + ".velour-XXXXXX";
    // mkstemp fills in the X's in place and opens a file that did not exist before.
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    bool ok = true;
    size_t done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // An interrupted write is retried; a zero-byte write counts as failure so the loop cannot
        // spin.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else done += static_cast<size_t>(n);
    }
    // The bytes are flushed to disk before the name is switched over.
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) ok = false;
    // On any failure the temporary file is removed and the target is left untouched.
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

bool SavePng(const plat::Image& image, const std::string& path) {
    std::vector<uint8_t> bytes;
    // Encoding into memory first means a failed encode never touches the disk.
    return image.SaveToMemory(plat::ImageFormat::Png, &bytes) == plat::Status::Ok && WriteFileAtomically(path, bytes);
}

}  // namespace

// ---- Toolbar ----

CVelourMakeToolbar::CVelourMakeToolbar(CVelourView* parent) : CVelourRelativeLayout(parent) {}

void CVelourMakeToolbar::DrawBackground(HDC hdc) {
    const CRect r = GetRect();
    const int32_t radius = VelourUI::GetDialogRadius();
    // The corner mask chosen in CVelourMakeCtrl::SetRect decides which corners are rounded, for
    // both the fill and the border.
    const auto mask = static_cast<uint32_t>(m_nCornerMask);
    CPaintHelper::FillRect(hdc, r, L"ID_COLOR_DEFAULT3", radius, mask);
    CPaintHelper::DrawRect(hdc, r, L"ID_COLOR_DEFAULT12", radius, mask);
    CVelourRelativeLayout::DrawBackground(hdc);
}

// ---- Frame ----

CVelourMakeCtrl::CVelourMakeCtrl(CVelourView* parent) : CVelourView(parent) {}

void CVelourMakeCtrl::SetRect(const CRect& rect) {
    CVelourView::SetRect(rect);
    if (m_pToolbar == nullptr) return;
    // The toolbar is centred vertically on the frame, normally just outside its right edge.
    const int32_t top = rect.top + (rect.Height() - CVelourMakeToolbar::HEIGHT) / 2;
    CRect bar(rect.right, top, rect.right + CVelourMakeToolbar::WIDTH, top + CVelourMakeToolbar::HEIGHT);
    int32_t mask = 10;
    // When that would pass the right edge of the bounds, the toolbar moves to the left side and
    // the mask changes from 10 to 5. With the bounds' right edge at 1920 and the frame's at 1900,
    // any width of 20 or more flips it.
    if (rect.right + CVelourMakeToolbar::WIDTH > m_rcBounds.right) {
        bar = CRect(rect.left - CVelourMakeToolbar::WIDTH, top, rect.left, top + CVelourMakeToolbar::HEIGHT);
        mask = 5;
    }
    m_pToolbar->SetCornerMask(mask);
    m_pToolbar->SetRect(bar);
}

void CVelourMakeCtrl::SetBounds(const CRect& bounds) {
    m_rcBounds = bounds;
    // The frame is reset to the preview's size at the origin. m_rcBounds is stored first because
    // SetRect reads it to place the toolbar.
    if (auto* owner = dynamic_cast<CVelourMakeDialog*>(GetOwner())) {
        const CRect preview = owner->GetPreviewRect();
        SetRect(CRect(0, 0, preview.Width(), preview.Height()));
    }
}

void CVelourMakeCtrl::HandleLButtonDown(const CPoint& point, BOOL& handled) {
    handled = TRUE;
    m_ptLast = point;
    SetState(ViewState::Pressed);
    // Capturing the mouse keeps move and release events coming while the pointer is outside the
    // frame.
    if (CVelourDialog* owner = GetOwner()) owner->SetCapture(this);
}

void CVelourMakeCtrl::HandleMouseMove(const CPoint& point, UINT flags) {
    if (GetState() == ViewState::Pressed)
        DragTo(point);
    else
        CVelourView::HandleMouseMove(point, flags);
}

void CVelourMakeCtrl::HandleLButtonUp(const CPoint&) {
    SetState(ViewState::Normal);
    if (CVelourDialog* owner = GetOwner()) owner->ReleaseCapture();
}

void CVelourMakeCtrl::DragTo(const CPoint& point) {
    CRect r = GetRect();
    // Moves the frame by the distance since the last event, then clamps each edge while keeping
    // its size. A 200-pixel-wide frame with bounds 0..1920 dragged to left 1800 has right 2000, so
    // left becomes 1720.
    r.OffsetRect(point.x - m_ptLast.x, point.y - m_ptLast.y);
    const int32_t w = r.Width();
    const int32_t h = r.Height();
    if (r.left < m_rcBounds.left) {
        r.left = m_rcBounds.left;
        r.right = r.left + w;
    }
    // Right and bottom are checked after left and top, so a frame larger than the bounds ends up
    // aligned to the right and bottom.
    if (r.right > m_rcBounds.right) {
        r.right = m_rcBounds.right;
        r.left = r.right - w;
    }
    if (r.top < m_rcBounds.top) {
        r.top = m_rcBounds.top;
        r.bottom = r.top + h;
    }
    if (r.bottom > m_rcBounds.bottom) {
        r.bottom = m_rcBounds.bottom;
        r.top = r.bottom - h;
    }
    SetRect(r);
    // The last point is updated even when clamped, so dragging back moves the frame at once.
    m_ptLast = point;
    if (CVelourDialog* owner = GetOwner()) owner->RedrawView(TRUE);
}

void CVelourMakeCtrl::DrawForeground(HDC hdc) {
    auto* owner = dynamic_cast<CVelourMakeDialog*>(GetOwner());
    if (owner == nullptr || owner->GetPreviewDC() == nullptr) return;
    const CRect r = GetRect();
    if (r.Width() <= 0 || r.Height() <= 0) return;
    ::AlphaBlend(hdc, r.left, r.top, r.Width(), r.Height(), owner->GetPreviewDC(), 0, 0, r.Width(), r.Height(),
                 BLENDFUNCTION{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA});
}

// ---- Dialog ----

VELOUR_BEGIN_MESSAGE_MAP(CVelourMakeDialog, CVelourDialog)
    messageMap.AddHandle(WM_NCHITTEST, &CVelourMakeDialog::OnNcHitTest);
    messageMap.AddHandle(WM_MOUSEWHEEL, &CVelourMakeDialog::OnMouseWheel);
    messageMap.AddHandle(WM_NCLBUTTONDOWN, &CVelourMakeDialog::OnNcLButtonDown);
    messageMap.AddHandle(WM_GETMINMAXINFO, &CVelourMakeDialog::OnGetMinMaxInfo);
    messageMap.AddCommandHandle(IDOK, &CVelourMakeDialog::OnSaveVelour);
VELOUR_END_MESSAGE_MAP()

CVelourMakeDialog::CVelourMakeDialog(plat::Image* picture)
    : CVelourDialog(std::wstring()),
      m_pPicture(picture),
      m_nScreenWidth(::GetSystemMetrics(SM_CXSCREEN)),
      m_nScreenHeight(::GetSystemMetrics(SM_CYSCREEN)) {}

CVelourMakeDialog::~CVelourMakeDialog() {
    ReleaseImages();
    // The DC goes first so that the bitmap selected into it is free to delete.
    if (m_hPreviewDC) ::DeleteDC(m_hPreviewDC);
    if (m_hPreviewBitmap) ::DeleteObject(m_hPreviewBitmap);
}

void CVelourMakeDialog::SetRect(const CRect& rect) {
    // The frame and the toolbar place themselves; nothing is arranged here.
    CVelourView::SetRect(rect);
    if (m_hWnd) RedrawView(TRUE);
}

CRect CVelourMakeDialog::GetClientRect() const { return GetRect(); }

void CVelourMakeDialog::OnInitDialog() {
    CVelourDialog::OnInitDialog();
    RenderMainWindowPreview();
    RebuildImage();
    CreateToolbar();
    // The window is shown only now, covering the primary screen from its origin.
    SetWindowPos(HWND_TOPMOST, 0, 0, m_nScreenWidth, m_nScreenHeight, SWP_SHOWWINDOW);
}

void CVelourMakeDialog::RenderMainWindowPreview() {
    CVelourDialog* main = VelourUI::GetMainWnd();
    if (main == nullptr || main == this) return;
    CRect rect = main->GetClientRect();
    const CPatch shadow = VelourUI::GetDialogShadowPatch();
    // Grows the client rect by the shadow patch so that the snapshot includes the shadow.
    rect.InflateRect(shadow.left, shadow.top, shadow.right, shadow.bottom);
    if (rect.Width() <= 0 || rect.Height() <= 0) return;
    m_rcPreview = rect;
    HDC window = GetDC();
    m_hPreviewDC = ::CreateCompatibleDC(window);
    m_hPreviewBitmap = CVelourUIHelper::CreateCompatibleBitmap(window, rect.Width(), rect.Height());
    ReleaseDC(window);
    if (m_hPreviewDC == nullptr || m_hPreviewBitmap == nullptr) return;
    ::SelectObject(m_hPreviewDC, m_hPreviewBitmap);
    POINT old{};
    ::SetViewportOrgEx(m_hPreviewDC, -rect.left, -rect.top, &old);
    // Everything but the velour picture, so that the new one shows through.
    main->DrawBkgShadow(m_hPreviewDC);
    main->DrawBkgColor(m_hPreviewDC);
    main->DrawBkgBorder(m_hPreviewDC);
    main->DrawBkgOwnColor(m_hPreviewDC);
    // The qualified call runs the layout base's DrawBackground rather than the main window's
    // override.
    main->CVelourRelativeLayout::DrawBackground(m_hPreviewDC);
    main->DrawForeground(m_hPreviewDC);
    ::SetViewportOrgEx(m_hPreviewDC, old.x, old.y, nullptr);
}

BOOL CVelourMakeDialog::RebuildImage() {
    if (m_pPicture == nullptr || m_pPicture->GetLastStatus() != plat::Status::Ok) return FALSE;
    // Computed in 64 bits so width times zoom cannot overflow: 4000 pixels at zoom 150 gives 6000.
    const int64_t w = int64_t(m_pPicture->GetWidth()) * m_nZoom / 100;
    const int64_t h = int64_t(m_pPicture->GetHeight()) * m_nZoom / 100;
    // A zoom that would ask for a picture too large to hold is refused
    // before anything is allocated; what is shown stays as it was.
    if (w < 1 || h < 1 || w > MAX_SCALED_SIDE || h > MAX_SCALED_SIDE) return FALSE;
    if (m_nScreenWidth <= 0 || m_nScreenHeight <= 0) return FALSE;

    // The colour comes from the unscaled picture and fills the scaled image first, so transparent
    // parts show it.
    const plat::Color colour = CVelourUIHelper::GetColorFromBitmap(m_pPicture);
    auto scaled = std::make_unique<plat::Image>(static_cast<int32_t>(w), static_cast<int32_t>(h));
    if (scaled->GetLastStatus() != plat::Status::Ok) return FALSE;
    {
        plat::Graphics g(scaled.get());
        g.Clear(colour);
        g.SetInterpolationMode(plat::InterpolationMode::HighQualityBicubic);
        g.DrawImage(m_pPicture, plat::Rect{0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)}, 0, 0,
                    m_pPicture->GetWidth(), m_pPicture->GetHeight());
    }
    // Without a window, a null DC makes the memory DC compatible with the screen.
    HDC window = m_hWnd ? GetDC() : nullptr;
    HDC dc = ::CreateCompatibleDC(window);
    HBITMAP bitmap = CVelourUIHelper::CreateCompatibleBitmap(window, m_nScreenWidth, m_nScreenHeight);
    if (window) ReleaseDC(window);
    // Everything new is made before the old resources are released, so a failure leaves the
    // previous composite and theme colour in place.
    if (dc == nullptr || bitmap == nullptr) {
        if (dc) ::DeleteDC(dc);
        if (bitmap) ::DeleteObject(bitmap);
        return FALSE;
    }

    // ReleaseImages puts back the manager's colour, so the picture's colour has to be applied
    // after it.
    ReleaseImages();
    m_velour.Color = colour;
    CColorManager::GetInstance()->ApplyThemeColor(colour);
    m_scaled = std::move(scaled);
    m_hCompositeDC = dc;
    m_hCompositeBitmap = bitmap;
    ::SelectObject(dc, bitmap);

    // Only the screen-sized top-left part of the scaled picture is drawn; larger zooms are
    // cropped.
    const int32_t cw = std::min<int32_t>(m_nScreenWidth, static_cast<int32_t>(w));
    const int32_t ch = std::min<int32_t>(m_nScreenHeight, static_cast<int32_t>(h));
    plat::Graphics g(dc);
    g.Clear(colour);
    g.DrawImage(m_scaled.get(), plat::Rect{0, 0, cw, ch}, 0, 0, cw, ch);

    // The fade starts 256 pixels before the drawn edge, or at the middle when that would leave
    // less than 256 before it: cw 1920 gives 1664, and cw 400 gives 200.
    m_nFadeX = cw - FADE < FADE ? cw / 2 : cw - FADE;
    plat::LinearGradientBrush right(plat::PointF{float(m_nFadeX), 0}, plat::PointF{float(cw), 0},
                                    plat::Color(0, 0, 0, 0), colour);
    right.SetWrapMode(plat::WrapMode::TileFlipXY);
    // Goes from transparent to the picture's colour across the fade; past cw the bitmap already
    // holds that colour from Clear.
    g.FillRectangle(right, plat::Rect{m_nFadeX, 0, cw - m_nFadeX, m_nScreenHeight});

    m_nFadeY = ch - FADE < FADE ? ch / 2 : ch - FADE;
    plat::LinearGradientBrush bottom(plat::PointF{0, float(m_nFadeY)}, plat::PointF{0, float(ch)},
                                     plat::Color(0, 0, 0, 0), colour);
    bottom.SetWrapMode(plat::WrapMode::TileFlipXY);
    // The same fade downwards, across the whole screen width.
    g.FillRectangle(bottom, plat::Rect{0, m_nFadeY, m_nScreenWidth, ch - m_nFadeY});
    return TRUE;
}

void CVelourMakeDialog::ReleaseImages() {
    if (m_hCompositeDC) ::DeleteDC(m_hCompositeDC);
    if (m_hCompositeBitmap) ::DeleteObject(m_hCompositeBitmap);
    m_hCompositeDC = nullptr;
    m_hCompositeBitmap = nullptr;
    m_scaled.reset();
    // Restores the manager's theme colour every time, including from the destructor.
    CColorManager::GetInstance()->ApplyThemeColor(CVelourManager::GetInstance()->GetThemeColor());
}

void CVelourMakeDialog::CreateToolbar() {
    auto* toolbar = new CVelourMakeToolbar(this);
    toolbar->SetLayout(L"VelourMakeToolbar.xml");
    m_pFrame = new CVelourMakeCtrl(this);
    m_pFrame->SetToolbar(toolbar);
    // The bounds are the whole screen, so the frame can be dragged anywhere on it.
    m_pFrame->SetBounds(CRect(0, 0, m_nScreenWidth, m_nScreenHeight));
}

void CVelourMakeDialog::DrawBackground(HDC hdc) {
    if (m_hCompositeDC)
        ::BitBlt(hdc, 0, 0, m_nScreenWidth, m_nScreenHeight, m_hCompositeDC, 0, 0, SRCCOPY);
    CVelourView::DrawBackground(hdc);
}

// Every point reports as client area, so the system never moves or resizes the window from its
// edges and clicks reach the views.
LRESULT CVelourMakeDialog::OnNcHitTest(CPoint, BOOL&) { return HTCLIENT; }

void CVelourMakeDialog::OnNcLButtonDown(WPARAM, CPoint, BOOL&) {}

void CVelourMakeDialog::OnGetMinMaxInfo(LPARAM, BOOL&) {}

LRESULT CVelourMakeDialog::OnMouseWheel(UINT, UINT delta, CPoint, BOOL&) {
    // The wheel delta is a signed 16-bit value; the cast gets its sign back from the UINT.
    int32_t d = static_cast<int16_t>(delta);
    // Smaller deltas from fine wheels count as a full notch, so every event changes the zoom.
    if (d > 0 && d < WHEEL_DELTA)
        d = WHEEL_DELTA;
    else if (d < 0 && d > -WHEEL_DELTA)
        d = -WHEEL_DELTA;
    // Each notch moves the zoom by 5, and turning the wheel forward zooms out: a delta of 120
    // gives zoom-5, and -240 gives zoom+10.
    const int32_t z = m_nZoom - d * 5 / WHEEL_DELTA;
    if (z >= MIN_ZOOM && z <= MAX_ZOOM) {
        const int32_t old = m_nZoom;
        m_nZoom = z;
        // If the rebuild fails, the old zoom is restored so that m_nZoom matches the picture on
        // screen.
        if (RebuildImage())
            RedrawView(TRUE);
        else
            m_nZoom = old;
    }
    return 1;
}

CSize CVelourMakeDialog::GetThumbSourceSize() const {
    if (m_pFrame == nullptr) return CSize();
    const CRect frame = m_pFrame->GetRect();
    int32_t sw = frame.Width();
    // Takes the frame's width and a height from the thumbnail's aspect ratio; if that is taller
    // than the screen, the frame's height is used instead and the width follows from it.
    int32_t sh = sw * THUMB_HEIGHT / THUMB_WIDTH;
    if (sh > m_nScreenHeight) {
        sh = frame.Height();
        sw = sh * THUMB_WIDTH / THUMB_HEIGHT;
    }
    return CSize(sw, sh);
}

BOOL CVelourMakeDialog::SaveFiles(const std::wstring& folder) {
    if (!m_scaled) return FALSE;
    const std::string dir = Native(folder);
    // A new folder of its own: an existing one is never written into.
    if (::mkdir(dir.c_str(), 0700) != 0) {
        CVelourUIHelper::CreateDirectory(CVelourUIHelper::GetFileDirectory(folder));
        if (::mkdir(dir.c_str(), 0700) != 0) return FALSE;
    }
    const std::string theme = dir + "/theme.png";
    const std::string thumb = dir + "/thumb.png";
    // theme.png is the whole scaled picture, not the composite.
    bool ok = SavePng(*m_scaled, theme);
    const CSize source = GetThumbSourceSize();
    // With no source size or composite, only theme.png is written and ok stays true.
    if (ok && source.cx > 0 && source.cy > 0 && m_hCompositeBitmap) {
        std::unique_ptr<plat::Image> composite(CVelourUIHelper::CreateBitmapFromHBITMAP(m_hCompositeBitmap));
        plat::Image small(THUMB_WIDTH, THUMB_HEIGHT);
        ok = composite && small.GetLastStatus() == plat::Status::Ok;
        if (ok) {
            plat::Graphics g(&small);
            g.SetInterpolationMode(plat::InterpolationMode::HighQualityBicubic);
            // The source region starts at the composite's top-left, is clipped to the composite's
            // size and is shrunk into the thumbnail.
            g.DrawImage(composite.get(), plat::Rect{0, 0, THUMB_WIDTH, THUMB_HEIGHT}, 0, 0,
                        std::min(source.cx, composite->GetWidth()), std::min(source.cy, composite->GetHeight()));
            ok = SavePng(small, thumb);
        }
    }
    // On failure both files and the folder are removed; rmdir removes the folder only once it is
    // empty.
    if (!ok) {
        ::unlink(theme.c_str());
        ::unlink(thumb.c_str());
        ::rmdir(dir.c_str());
    }
    return ok ? TRUE : FALSE;
}

void CVelourMakeDialog::OnSaveVelour(UINT, WPARAM, LPARAM) {
    const std::wstring name = CVelourUIHelper::CreateGuidString();
    const std::wstring base = CVelourManager::GetInstance()->GetUserVelourDir();
    // The GUID string is the folder name and is appended to the user folder exactly as returned.
    if (name.empty() || base.empty() || !SaveFiles(base + name)) {
        // Nothing was made: the maker stays open and says so, rather than
        // handing the manager a velour without pictures.
        SetChildText(ID_TOOLBAR_TEXT, VelourUI::GetString(L"IDS_VELOUR_SAVE_FAIL"));
        RedrawView(TRUE);
        return;
    }
    m_velour.Name = name;
    // Start is the frame's top-left in the dialog's full-screen coordinates.
    m_velour.Start = m_pFrame ? CPoint(m_pFrame->GetRect().left, m_pFrame->GetRect().top) : CPoint();
    EndDialog(IDOK);
}

}  // namespace UI
