// The dialog's two cached bitmaps (the background layer and the frame) and
// how the window shows them: copied, or blended as a per-pixel-alpha layered
// window with the float layouts and animation frames composed over them.
#include "velourui/VelourDialog.h"

#include "DialogSeams.h"
#include "DialogSettings.h"
#include "plat/color.h"
#include "plat/drawstyle.h"
#include "plat/image.h"
#include "plat/user.h"
#include "velourui/ColorManager.h"
#include "velourui/PaintHelper.h"
#include "velourui/VelourFloatLayout.h"
#include "velourui/VelourManager.h"
#include "velourui/VelourUIHelper.h"

#include <memory>

namespace UI {

namespace {

// A memory DC with a 32-bit bitmap selected, freed together.
struct TempSurface {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;

    // Creates the DC and the bitmap separately and selects the bitmap only when both exist. Either
    // handle may stay null, and ok() reports that.
    TempSurface(HDC compatible, int32_t width, int32_t height) {
        dc = ::CreateCompatibleDC(compatible);
        bitmap = CVelourUIHelper::CreateCompatibleBitmap(compatible, width, height);
        if (dc && bitmap)
            ::SelectObject(dc, bitmap);
    }
    // Deletes the DC first so the bitmap is no longer selected and can be freed.
    ~TempSurface() {
        if (dc)
            ::DeleteDC(dc);
        if (bitmap)
            ::DeleteObject(bitmap);
    }
    bool ok() const { return dc && bitmap; }
    // Copying is disabled because two copies would each delete the same handles.
    TempSurface(const TempSurface&) = delete;
    TempSurface& operator=(const TempSurface&) = delete;
};

}  // namespace

void CVelourDialog::FreeCaches() {
    if (m_hMemDC)
        ::DeleteDC(m_hMemDC);
    if (m_hBkgDC)
        ::DeleteDC(m_hBkgDC);
    // Deletes the DCs before the bitmaps, because GDI will not delete a bitmap that is still
    // selected into a DC. Nulling the fields afterwards lets repeated calls do nothing and lets
    // OnPaint's null test see an empty cache.
    if (m_hMemBitmap)
        ::DeleteObject(m_hMemBitmap);
    if (m_hBkgBitmap)
        ::DeleteObject(m_hBkgBitmap);
    m_hMemDC = nullptr;
    m_hBkgDC = nullptr;
    m_hMemBitmap = nullptr;
    m_hBkgBitmap = nullptr;
}

HDC CVelourDialog::GetBkgDC() {
    return m_hBkgDC;
}

HDC CVelourDialog::GetMemDC() {
    return m_hMemDC;
}

// Rebuilds both caches at the dialog's current size. The background bitmap gets DrawBackground.
// The frame bitmap starts as a copy of it and gets DrawForeground on top, so m_hBkgDC keeps a
// layer without the foreground for views that redraw alone. An empty rect or any failed allocation
// leaves all four handles null.
void CVelourDialog::ResetCacheImage() {
    FreeCaches();
    const CRect rect = GetRect();
    if (rect.IsRectEmpty())
        return;
    // Without a window, the DCs are created from a null DC, which makes them compatible with the
    // screen.
    HDC windowDC = m_hWnd ? GetDC() : nullptr;
    m_hMemDC = ::CreateCompatibleDC(windowDC);
    m_hBkgDC = ::CreateCompatibleDC(windowDC);
    m_hMemBitmap = CVelourUIHelper::CreateCompatibleBitmap(windowDC, rect.Width(), rect.Height());
    m_hBkgBitmap = CVelourUIHelper::CreateCompatibleBitmap(windowDC, rect.Width(), rect.Height());
    // The window DC is released before the checks, so every path gives it back.
    if (windowDC)
        ReleaseDC(windowDC);
    // A partial allocation is undone, so either the whole cache exists or none of it does.
    if (!m_hMemDC || !m_hBkgDC || !m_hMemBitmap || !m_hBkgBitmap) {
        FreeCaches();
        return;
    }
    ::SelectObject(m_hMemDC, m_hMemBitmap);
    ::SelectObject(m_hBkgDC, m_hBkgBitmap);

    // The background must be complete before the copy; drawing the foreground first would leave it
    // out of the frame.
    DrawBackground(m_hBkgDC);
    ::BitBlt(m_hMemDC, 0, 0, rect.Width(), rect.Height(), m_hBkgDC, 0, 0, SRCCOPY);
    DrawForeground(m_hMemDC);
}

void CVelourDialog::RedrawView(BOOL update) {
    // While a CRedrawLock holds the view, nothing is rebuilt; the lock's destructor calls this
    // method again.
    if (IsLockRedraw() || GetRect().IsRectEmpty())
        return;
    ResetCacheImage();
    if (update && m_hWnd)
        UpdateWindow();
}

void CVelourDialog::OnEraseBkgnd(BOOL&) {
    // The cached frame covers everything: nothing is erased.
}

// The cache is built lazily on the first paint. The second null test covers an allocation that
// failed during that build.
void CVelourDialog::OnPaint(HDC hdc, BOOL& handled) {
    const CRect rect = GetRect();
    if (rect.IsRectEmpty())
        return;
    if (!m_hMemDC)
        ResetCacheImage();
    if (!m_hMemDC)
        return;
    const int32_t width = rect.Width();
    const int32_t height = rect.Height();

    // A layered window is shown with UpdateLayeredWindow and ULW_ALPHA, which takes per-pixel
    // alpha from the source DC and applies m_blendFunction on top. Float layouts and animation
    // frames go into a temporary surface, so m_hMemDC stays unchanged.
    if (GetStyleEx() & WS_EX_LAYERED) {
        std::unique_ptr<TempSurface> composed;
        // While an animation plays, it draws its current frame from the cached frame, and float
        // layouts are not composed.
        if (IsDialogAnimationPlaying()) {
            composed = std::make_unique<TempSurface>(hdc, width, height);
            if (composed->ok()) {
                ::SetStretchBltMode(composed->dc, COLORONCOLOR);
                dialog_seams::AnimationDraw(m_pDialogAnimation, composed->dc, m_hMemDC);
            }
        } else {
            const std::vector<CVelourFloatLayout*> layouts = GetVisibleFloatLayouts();
            if (!layouts.empty()) {
                composed = std::make_unique<TempSurface>(hdc, width, height);
                if (composed->ok()) {
                    ::SetStretchBltMode(composed->dc, COLORONCOLOR);
                    ::BitBlt(composed->dc, 0, 0, width, height, m_hMemDC, 0, 0, SRCCOPY);
                    for (CVelourFloatLayout* layout : layouts) {
                        if (!layout->IsVisible())
                            continue;
                        if (HDC cache = layout->GetMemDC()) {
                            // A constant alpha of 255 together with AC_SRC_ALPHA blends by the
                            // layout cache's per-pixel alpha alone. The blend covers the whole
                            // dialog from its origin, so the cache spans the dialog's size.
                            BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
                            ::AlphaBlend(composed->dc, 0, 0, width, height, cache, 0, 0, width, height, blend);
                        } else {
                            // A layout without a cache draws directly onto the composed surface.
                            layout->DrawBackground(composed->dc);
                            layout->DrawForeground(composed->dc);
                        }
                    }
                }
            }
        }
        const SIZE size{width, height};
        const POINT origin{0, 0};
        // If the temporary surface failed, the plain cached frame is shown instead.
        HDC source = composed && composed->ok() ? composed->dc : m_hMemDC;
        ::UpdateLayeredWindow(m_hWnd, hdc, nullptr, &size, source, &origin, 0, &m_blendFunction, ULW_ALPHA);
    } else {
        ::BitBlt(hdc, 0, 0, width, height, m_hMemDC, 0, 0, SRCCOPY);
    }
    // Leaves the message to default processing after drawing.
    handled = FALSE;
}

// ---------------------------------------------------------------------------
// Background layers

void CVelourDialog::DrawBackground(HDC hdc) {
    // A child dialog gets an opaque white fill over its whole rect. The alpha is the first
    // argument to plat::Color.
    if (m_hWnd && (GetStyle() & WS_CHILD)) {
        // A child dialog has no shadow, theme or border.
        const CRect rect = GetRect();
        plat::Graphics graphics(hdc);
        graphics.FillRectangle(plat::SolidBrush(plat::Color(255, 255, 255, 255)),
                               plat::Rect(rect.left, rect.top, rect.Width(), rect.Height()));
        return;
    }
    // The shadow goes first, under every other layer.
    DrawBkgShadow(hdc);

    const CRect client = GetClientRect();
    // With rounded corners, theme, colour, own colour and views' backgrounds are drawn into a
    // client-sized layer. The layer is then drawn back clipped to m_nDialogRadius.
    if (m_nDialogRadius != 0 && !client.IsRectEmpty()) {
        TempSurface layer(hdc, client.Width(), client.Height());
        if (layer.ok()) {
            POINT old{};
            ::SetViewportOrgEx(layer.dc, -client.left, -client.top, &old);
            DrawBkgTheme(layer.dc);
            DrawBkgColor(layer.dc);
            DrawBkgOwnColor(layer.dc);
            CVelourView::DrawBackground(layer.dc);
            ::SetViewportOrgEx(layer.dc, old.x, old.y, nullptr);
            std::unique_ptr<plat::Image> image(CVelourUIHelper::CreateBitmapFromHBITMAP(layer.bitmap));
            // If the conversion fails, the layer's content is not drawn.
            if (image)
                CPaintHelper::DrawImage(hdc, client, image.get(), m_nDialogRadius);
        }
    } else {
        DrawBkgTheme(hdc);
        DrawBkgColor(hdc);
        DrawBkgOwnColor(hdc);
        CVelourView::DrawBackground(hdc);
    }
    // The border is drawn last, over every background layer.
    DrawBkgBorder(hdc);
}

void CVelourDialog::DrawBkgOwnColor(HDC hdc) {
    DrawViewImageAndColor(hdc, GetRect(), GetImage(), GetColor(), FALSE);
}

void CVelourDialog::DrawForeground(HDC hdc) {
    // The dialog's own image and colour lie in the background layer, under
    // its views' backgrounds: a view drawn again alone (from that layer) then
    // looks as it does when the whole window is drawn.
    CVelourView::DrawForeground(hdc);
    // The border colour is drawn over the views with no corner radius.
    const std::wstring border = GetBorderColor();
    if (!border.empty())
        CPaintHelper::DrawRect(hdc, GetRect(), border, 0, CornerMask::All);
}

void CVelourDialog::DrawBkgShadow(HDC hdc) {
    // The shadow image spans the whole rect, shadow margins included.
    CPaintHelper::DrawImage(hdc, GetRect(), L"Shadow.png", 0, FALSE, FALSE);
}

void CVelourDialog::DrawBkgTheme(HDC hdc) {
    const plat::Image* theme = CVelourManager::GetInstance()->GetThemeImage();
    const CRect client = GetClientRect();
    if (!theme || client.IsRectEmpty())
        return;
    // The theme image is tiled. Translating the brush starts the pattern at the client corner
    // rather than at the shadow's edge.
    plat::TextureBrush brush(theme, plat::WrapMode::Tile);
    brush.TranslateTransform(static_cast<float>(client.left), static_cast<float>(client.top));
    plat::Graphics graphics(hdc);
    graphics.FillRectangle(brush, plat::Rect(client.left, client.top, client.Width(), client.Height()));
}

void CVelourDialog::DrawBkgColor(HDC hdc) {
    // A theme height of -1 turns off the bottom fill and its line.
    if (m_nThemeHeight == -1)
        return;
    CRect rect = GetClientRect();
    rect.top += m_nThemeHeight;
    plat::Color color = CColorManager::GetInstance()->GetColor(dialog_settings::BkgBottomColor());
    // The configured alpha is scaled by the white background alpha. For example, a colour alpha of
    // 255 with a white background alpha of 128 gives 255*128/255 = 128.
    const uint32_t alpha = static_cast<uint32_t>(color.GetA()) * CVelourManager::GetInstance()->GetWhiteBkgAlpha() / 255;
    color = plat::Color(static_cast<BYTE>(alpha), color.GetR(), color.GetG(), color.GetB());
    CPaintHelper::FillRect(hdc, rect, color, 0, CornerMask::All);
    const std::wstring line = dialog_settings::BkgLineColor();
    if (!line.empty())
        CPaintHelper::DrawLine(hdc, line, rect.left, rect.top - 1, rect.right, rect.top - 1, plat::DashStyle::Solid);
}

void CVelourDialog::DrawBkgBorder(HDC hdc) {
    CRect rect = GetClientRect();
    const CPatch shadow = dialog_settings::ShadowPatch();
    // RECT right and bottom are exclusive. With no shadow on a side, that side is pulled in one
    // pixel so the border's outer pixel stays in the window.
    if (shadow.right == 0)
        rect.right -= 1;
    if (shadow.bottom == 0)
        rect.bottom -= 1;
    // Draws one ring per colour, each inset one pixel, all with the same radius. For example, two
    // colours over (7,7,407,307) give rings at that rect and at (8,8,406,306).
    for (const std::wstring& color : dialog_settings::BorderColors()) {
        CPaintHelper::DrawRect(hdc, rect, color, m_nDialogRadius, CornerMask::All);
        rect.InflateRect(-1, -1, -1, -1);
    }
}

}  // namespace UI
