/*
 * Builds and moves the drag image window. Show picks the rectangle and the painting routine for a
 * plain view or for an edit view's selection. Make paints that into an offscreen bitmap, works out
 * where the drag point sits inside the image, and creates the popup. OnInitDialog places it
 * topmost at the cursor without activating it, DrawBackground blends the bitmap onto it, and
 * FollowCursor keeps the grab point under the cursor. The window owns the memory DC and bitmap and
 * frees them in its destructor.
 */
#include "framework/drag/DropSourceWindow.h"

#include "plat/user.h"
#include "velourui/VelourEditView.h"
#include "velourui/VelourView.h"

namespace UI {

CDropSourceWindow::CDropSourceWindow() : CVelourDialog(std::wstring()) {}

CDropSourceWindow::~CDropSourceWindow() {
    if (m_hMemDC != nullptr) DeleteDC(m_hMemDC);
    if (m_hBitmap != nullptr) DeleteObject(m_hBitmap);
}

CDropSourceWindow* CDropSourceWindow::Make(CVelourDialog* owner, const CRect& rect, const CPoint& point,
                                           const std::function<void(HDC)>& paint) {
    // Without an owner window there are no coordinates to convert and no DC to match.
    if (owner == nullptr || !owner->GetHWND()) return nullptr;
    if (rect.Width() <= 0 || rect.Height() <= 0) return nullptr;

    auto* window = new CDropSourceWindow();
    window->OpenAreo(FALSE);
    window->m_hMemDC = CreateCompatibleDC(owner->GetMemDC());
    // Made against the screen (null DC) and not against the new memory DC, which at first holds
    // only a one-pixel monochrome bitmap; a bitmap compatible with that DC would be monochrome.
    window->m_hBitmap = CreateCompatibleBitmap(nullptr, rect.Width(), rect.Height());
    // The destructor frees whichever of the two was made.
    if (window->m_hMemDC == nullptr || window->m_hBitmap == nullptr) {
        delete window;
        return nullptr;
    }
    SelectObject(window->m_hMemDC, window->m_hBitmap);
    // Painted once, here; the image does not change while the drag runs.
    paint(window->m_hMemDC);

    // Both points are converted to the screen so that their difference is the offset. For example,
    // a rectangle at (100,40) with the drag started at (130,55) gives (30,15), wherever the owner
    // window is.
    POINT grab{point.x, point.y};
    POINT topLeft{rect.left, rect.top};
    ::ClientToScreen(owner->GetHWND(), &grab);
    ::ClientToScreen(owner->GetHWND(), &topLeft);
    window->m_grabOffset = CPoint(grab.x - topLeft.x, grab.y - topLeft.y);
    window->m_imageSize = CSize(rect.Width(), rect.Height());

    // Offset and size are set before Create, because OnInitDialog reads them to place the window.
    if (!window->Create(HWND(), WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) {
        delete window;
        return nullptr;
    }
    return window;
}

CDropSourceWindow* CDropSourceWindow::Show(CVelourView* view, const CPoint& point) {
    if (view == nullptr) return nullptr;
    const CRect rect = view->GetRect();
    return Make(view->GetOwner(), rect, point, [&](HDC dc) {
        // The view paints at its place in the window: move it to the bitmap's origin.
        POINT origin;
        // For example, a view at (100,40) gets origin (-100,-40), so its corner lands at the
        // bitmap's (0,0).
        SetViewportOrgEx(dc, -rect.left, -rect.top, &origin);
        view->DrawBackground(dc);
        view->DrawForeground(dc);
        SetViewportOrgEx(dc, origin.x, origin.y, nullptr);
    });
}

CDropSourceWindow* CDropSourceWindow::Show(CVelourEditView* view, const CPoint& point) {
    if (view == nullptr) return nullptr;
    const CRect rect = view->GetDropSourceRect();
    return Make(view->GetOwner(), rect, point, [&](HDC dc) {
        // The selection paints in content coordinates: shift by the scroll
        // positions as well as the rectangle's corner.
        const ScrollInfo v = view->GetScrollInfo(TRUE);
        const ScrollInfo h = view->GetScrollInfo(FALSE);
        POINT origin;
        // For example, with the rectangle at (20,10) and the content scrolled 0 across and 300
        // down, the origin is (-20,-310), so content row 310 lands on bitmap row 0.
        SetViewportOrgEx(dc, -rect.left - h.nPos, -rect.top - v.nPos, &origin);
        view->DrawDropSource(dc);
        SetViewportOrgEx(dc, origin.x, origin.y, nullptr);
    });
}

void CDropSourceWindow::OnInitDialog() {
    CVelourDialog::OnInitDialog();
    const HWND hwnd = GetHWND();
    DWORD exStyle = static_cast<DWORD>(::GetWindowLong(hwnd, GWL_EXSTYLE));
    // A tool window without the app-window flag stays off the taskbar.
    exStyle = (exStyle & ~WS_EX_APPWINDOW) | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW;
    ::SetWindowLong(hwnd, GWL_EXSTYLE, static_cast<LONG>(exStyle));
    POINT cursor;
    ::GetCursorPos(&cursor);
    ::SetWindowPos(hwnd, HWND_TOPMOST, cursor.x - m_grabOffset.x, cursor.y - m_grabOffset.y, m_imageSize.cx,
                   m_imageSize.cy, SWP_SHOWWINDOW | SWP_NOACTIVATE);
}

void CDropSourceWindow::DrawBackground(HDC hdc) {
    BLENDFUNCTION blend;
    blend.BlendOp = AC_SRC_OVER;
    blend.BlendFlags = 0;
    blend.SourceConstantAlpha = 255;
    blend.AlphaFormat = AC_SRC_ALPHA;
    // Per-pixel source alpha is used, so the painted bitmap's alpha decides which parts of the
    // image show.
    AlphaBlend(hdc, 0, 0, m_imageSize.cx, m_imageSize.cy, m_hMemDC, 0, 0, m_imageSize.cx, m_imageSize.cy, blend);
}

// SWP_NOSIZE keeps the size, so the zero width and height passed are ignored; this is called at
// each continue check of the drag.
void CDropSourceWindow::FollowCursor() {
    POINT cursor;
    ::GetCursorPos(&cursor);
    ::SetWindowPos(GetHWND(), HWND(), cursor.x - m_grabOffset.x, cursor.y - m_grabOffset.y, 0, 0,
                   SWP_NOACTIVATE | SWP_NOSIZE);
}

}  // namespace UI
