/*
 * Draws images, lines, rectangles and text onto a device context through the plat graphics
 * wrapper, resolving colour ids through CColorManager. The named-image DrawImage cuts one frame of
 * an image strip into up to nine pieces, scaling only the middle ones. It hands each piece to
 * Piece, which clips it to the target with ClipSpan and drops any whose coordinates would not fit
 * in 32 bits. Rounded shapes share CRoundRectPath, whose corner mask picks which corners get arcs.
 * Each string-colour overload looks the colour up and forwards to its plat::Color twin.
 */
#include "velourui/PaintHelper.h"

#include <algorithm>
#include <climits>

#include "plat/debug.h"
#include "plat/image.h"
#include "velourui/ColorManager.h"
#include "velourui/ImageManager.h"
#include "velourui/ResourceManager.h"
#include "velourui/VelourManager.h"
#include "velourui/VelourUIHelper.h"

namespace UI {

namespace {

plat::Color ColorOf(const std::wstring& id) { return CColorManager::GetInstance()->GetColor(id); }

// Checked on every value Piece passes on, so the narrowing casts to int32_t cannot change a value.
bool Fits32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// Draws one piece; pieces without room (a side of 0 or less, as insets
// larger than the frame or the target give) are left out.
// Narrows a piece along one axis to the target's span [lo, hi), taking the
// matching part of the source: insets wider than the target would otherwise
// paint their corners past its edges.
bool ClipSpan(int64_t& s, int64_t& sw, int64_t& d, int64_t& dw, int64_t lo, int64_t hi) {
    // Returns false when none of the piece lies inside [lo, hi). Example: a piece at d=-5, dw=10
    // with source s=0, sw=10, against lo=0, hi=100, keeps target [0, 5) and source s=5, sw=5.
    const int64_t from = std::max(d, lo), to = std::min(d + dw, hi);
    if (to <= from) return false;
    // Source edges in proportion; exact for the unscaled pieces, the only ones
    // that can reach past the target.
    const int64_t s0 = s + (from - d) * sw / dw, s1 = s + (to - d) * sw / dw;
    // Integer division can shrink a very thin scaled piece to no source pixels; such a piece is
    // dropped.
    if (s1 <= s0) return false;
    s = s0;
    sw = s1 - s0;
    d = from;
    dw = to - from;
    return true;
}

void Piece(plat::Graphics& g, const plat::Image* image, int64_t sx, int64_t sy, int64_t sw, int64_t sh, int64_t dx,
           int64_t dy, int64_t dw, int64_t dh, const plat::ImageAttributes* attributes, const RECT& target) {
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
    if (!ClipSpan(sx, sw, dx, dw, target.left, target.right) || !ClipSpan(sy, sh, dy, dh, target.top, target.bottom))
        return;
    // sx + sw and sy + sh are checked too, since the source's far edge must also fit; one value
    // out of range drops the whole piece.
    for (int64_t v : {sx, sy, sw, sh, dx, dy, dw, dh, sx + sw, sy + sh}) {
        if (!Fits32(v)) return;
    }
    g.DrawImage(image, plat::Rect{int32_t(dx), int32_t(dy), int32_t(dw), int32_t(dh)}, int32_t(sx), int32_t(sy),
                int32_t(sw), int32_t(sh), attributes);
}

// Width and height are subtracted in 64 bits before being narrowed to int32_t.
plat::Rect ToRect(const RECT& r) {
    return plat::Rect{r.left, r.top, static_cast<int32_t>(int64_t{r.right} - r.left),
                      static_cast<int32_t>(int64_t{r.bottom} - r.top)};
}

bool IsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

void ApplyDash(plat::Pen& pen, plat::DashStyle dash) { pen.SetDashStyle(dash); }

}  // namespace

// Corner bits are 1 top-left, 2 top-right, 4 bottom-left and 8 bottom-right. Each set bit shortens
// the two adjoining edges by d and joins them with a quarter arc of diameter 2*d; an unset corner
// stays square.
CRoundRectPath::CRoundRectPath(const RECT& rect, int32_t radius, uint32_t corners)
    : m_path(std::make_unique<plat::GraphicsPath>()) {
    // Left and top move out by one pixel while right and bottom stay put, so the path spans one
    // more pixel than the rect on each axis.
    const float left = float(int64_t{rect.left} - 1), top = float(int64_t{rect.top} - 1);
    const float right = float(rect.right), bottom = float(rect.bottom);
    const int64_t width = int64_t{rect.right} - rect.left, height = int64_t{rect.bottom} - rect.top;
    // A square whose radius is half its side becomes a full ellipse, e.g. a 20 by 20 rect with
    // radius 10 gives an ellipse at (left-1, top-1) sized 21 by 21.
    if (width == height && radius == width / 2) {
        m_path->AddEllipse(left, top, float(width + 1), float(height + 1));
        return;
    }
    const float d = float(int64_t{radius} + 3);
    const bool lt = corners & 1, rt = corners & 2, lb = corners & 4, rb = corners & 8;
    m_path->AddLine(lt ? left + d : left, top, rt ? right - d : right, top);
    if (rt) m_path->AddArc(right - 2 * d, top, 2 * d, 2 * d, 270, 90);
    m_path->AddLine(right, rt ? top + d : top, right, rb ? bottom - d : bottom);
    if (rb) m_path->AddArc(right - 2 * d, bottom - 2 * d, 2 * d, 2 * d, 360, 90);
    m_path->AddLine(rb ? right - d : right, bottom, lb ? left + d : left, bottom);
    if (lb) m_path->AddArc(left, bottom - 2 * d, 2 * d, 2 * d, 90, 90);
    m_path->AddLine(left, lb ? bottom - d : bottom, left, lt ? top + d : top);
    if (lt) m_path->AddArc(left, top, 2 * d, 2 * d, 180, 90);
}

CRoundRectPath::~CRoundRectPath() = default;

// frame picks one frame from a strip laid out left to right, each frameSize wide, so frame 2 of
// 30-pixel frames starts at x=60. The patch insets say how much of each edge is kept unscaled.
void CPaintHelper::DrawImage(HDC hdc, const RECT& rect, const std::wstring& name, int32_t frame, BOOL grey,
                             BOOL stretch) {
    if (CVelourUIHelper::IsOnlyDrawText() || name.empty() || IsEmpty(rect)) return;
    CImageManager* images = CImageManager::GetInstance();
    const CSize frameSize = images->GetImageSize(name);
    const CPatch patch = images->GetImagePatch(name);
    const plat::Image* picture = CResourceManager::GetInstance()->GetImage(name);
    if (picture == nullptr || picture->GetLastStatus() != plat::Status::Ok) return;

    plat::ImageAttributes greyAttributes;
    if (grey) {
        plat::ColorMatrix m;
        const float weights[3] = {0.3f, 0.59f, 0.11f};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) m.m[i][j] = weights[i];
        }
        greyAttributes.SetColorMatrix(m);
    }
    // attributes stays null without grey, so the frame is drawn in its own colours.
    const plat::ImageAttributes* attributes = grey ? &greyAttributes : nullptr;

    plat::Graphics g(hdc);
    const int64_t fw = frameSize.cx, fh = frameSize.cy;
    const int64_t ox = int64_t{frame} * fw;
    const int64_t l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
    const int64_t W = r - l, H = b - t;
    const int64_t pl = patch.left, pt = patch.top, pr = patch.right, pb = patch.bottom;

    // Stretch, or a target exactly one frame in size, draws the whole frame scaled as a single
    // piece.
    if (stretch || (W == fw && H == fh)) {
        Piece(g, picture, ox, 0, fw, fh, l, t, W, H, attributes, rect);
    } else if (H == fh) {
        Piece(g, picture, ox, 0, pl, H, l, t, pl, H, attributes, rect);
        Piece(g, picture, ox + pl, 0, fw - pl - pr, H, l + pl, t, W - pl - pr, H, attributes, rect);
        Piece(g, picture, ox + fw - pr, 0, pr, H, r - pr, t, pr, H, attributes, rect);
    } else if (W == fw) {
        Piece(g, picture, ox, 0, W, pt, l, t, W, pt, attributes, rect);
        Piece(g, picture, ox, pt, W, fh - pt - pb, l, t + pt, W, H - pt - pb, attributes, rect);
        Piece(g, picture, ox, fh - pb, W, pb, l, b - pb, W, pb, attributes, rect);
    } else {
        Piece(g, picture, ox, 0, pl, pt, l, t, pl, pt, attributes, rect);
        Piece(g, picture, ox + fw - pr, 0, pr, pt, r - pr, t, pr, pt, attributes, rect);
        Piece(g, picture, ox, fh - pb, pl, pb, l, b - pb, pl, pb, attributes, rect);
        Piece(g, picture, ox + fw - pr, fh - pb, pr, pb, r - pr, b - pb, pr, pb, attributes, rect);
        Piece(g, picture, ox, pt, pl, fh - pt - pb, l, t + pt, pl, H - pt - pb, attributes, rect);
        Piece(g, picture, ox + fw - pr, pt, pr, fh - pt - pb, r - pr, t + pt, pr, H - pt - pb, attributes, rect);
        Piece(g, picture, ox + pl, 0, fw - pl - pr, pt, l + pl, t, W - pl - pr, pt, attributes, rect);
        Piece(g, picture, ox + pl, fh - pb, fw - pl - pr, pb, l + pl, b - pb, W - pl - pr, pb, attributes, rect);
        Piece(g, picture, ox + pl, pt, fw - pl - pr, fh - pt - pb, l + pl, t + pt, W - pl - pr, H - pt - pb,
              attributes, rect);
    }
}

// Draws the whole image scaled into rect, or, with radius above 0, a copy with all four corners
// rounded. A missing or unloaded image only raises VELOUR_ASSERT and draws nothing.
void CPaintHelper::DrawImage(HDC hdc, const RECT& rect, const plat::Image* image, int32_t radius) {
    if (image == nullptr || image->GetLastStatus() != plat::Status::Ok) {
        VELOUR_ASSERT(!"no image to draw");
        return;
    }
    plat::Graphics g(hdc);
    if (radius <= 0) {
        g.DrawImage(image, ToRect(rect), 0, 0, image->GetWidth(), image->GetHeight());
        return;
    }
    const int64_t width = int64_t{rect.right} - rect.left, height = int64_t{rect.bottom} - rect.top;
    // Rounding is done only at the image's own size; any other rect draws nothing.
    if (width != image->GetWidth() || height != image->GetHeight()) {
        VELOUR_ASSERT(!"a rounded image is drawn at its own size");
        return;
    }
    // The rounded copy comes from filling a four-corner rounded path (mask 15) on a new image of
    // the same size, using a brush tiled from the source, so pixels outside the path stay
    // unpainted.
    plat::Image rounded(image->GetWidth(), image->GetHeight());
    if (rounded.GetLastStatus() != plat::Status::Ok) return;
    {
        plat::Graphics canvas(&rounded);
        canvas.SetSmoothingMode(plat::SmoothingMode::AntiAlias);
        plat::TextureBrush brush(image, plat::WrapMode::Tile);
        CRoundRectPath path(RECT{0, 0, image->GetWidth(), image->GetHeight()}, radius, 15);
        canvas.FillPath(brush, path.GetPath());
    }
    g.DrawImage(&rounded, ToRect(rect), 0, 0, rounded.GetWidth(), rounded.GetHeight());
}

void CPaintHelper::DrawLine(HDC hdc, const plat::Color& color, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                            plat::DashStyle dash) {
    // The line, rectangle and fill calls draw nothing while IsOnlyDrawText is set.
    if (CVelourUIHelper::IsOnlyDrawText()) return;
    plat::Graphics g(hdc);
    plat::Pen pen(color, 1.0f);
    ApplyDash(pen, dash);
    g.DrawLine(pen, x1, y1, x2, y2);
}

void CPaintHelper::DrawLine(HDC hdc, const std::wstring& color, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                            plat::DashStyle dash) {
    DrawLine(hdc, ColorOf(color), x1, y1, x2, y2, dash);
}

void CPaintHelper::DrawLine(HDC hdc, const plat::Color& color1, const plat::Color& color2, int32_t x1, int32_t y1,
                            int32_t x2, int32_t y2, plat::DashStyle dash) {
    if (CVelourUIHelper::IsOnlyDrawText()) return;
    plat::Graphics g(hdc);
    // The gradient runs from the line's first endpoint in color1 to its second endpoint in color2.
    plat::LinearGradientBrush brush(plat::PointF{float(x1), float(y1)}, plat::PointF{float(x2), float(y2)}, color1,
                                    color2);
    plat::Pen pen(brush, 1.0f);
    ApplyDash(pen, dash);
    g.DrawLine(pen, x1, y1, x2, y2);
}

void CPaintHelper::DrawLine(HDC hdc, const std::wstring& color1, const std::wstring& color2, int32_t x1, int32_t y1,
                            int32_t x2, int32_t y2, plat::DashStyle dash) {
    DrawLine(hdc, ColorOf(color1), ColorOf(color2), x1, y1, x2, y2, dash);
}

void CPaintHelper::DrawRect(HDC hdc, const RECT& rect, const plat::Color& color, int32_t radius, uint32_t corners) {
    if (CVelourUIHelper::IsOnlyDrawText()) return;
    plat::Graphics g(hdc);
    plat::Pen pen(color, 1.0f);
    if (radius <= 0) {
        plat::Rect r = ToRect(rect);
        // Width and height are cut by one, so rect 0,0,10,10 is outlined with corners at (0,0) and
        // (9,9).
        r.Width -= 1;
        r.Height -= 1;
        g.DrawRectangle(pen, r);
        return;
    }
    g.SetSmoothingMode(plat::SmoothingMode::HighQuality);
    g.DrawPath(pen, CRoundRectPath(rect, radius, corners).GetPath());
}

void CPaintHelper::DrawRect(HDC hdc, const RECT& rect, const std::wstring& color, int32_t radius, uint32_t corners) {
    DrawRect(hdc, rect, ColorOf(color), radius, corners);
}

void CPaintHelper::FillRect(HDC hdc, const RECT& rect, const plat::Color& color, int32_t radius, uint32_t corners) {
    if (CVelourUIHelper::IsOnlyDrawText()) return;
    plat::Graphics g(hdc);
    plat::SolidBrush brush(color);
    if (radius <= 0) {
        g.FillRectangle(brush, ToRect(rect));
        return;
    }
    g.SetSmoothingMode(plat::SmoothingMode::HighQuality);
    const CRoundRectPath path(rect, radius, corners);
    g.FillPath(brush, path.GetPath());
    // An outline in the same colour is drawn over the filled path's edge; the gradient fill below
    // draws no outline.
    g.DrawPath(plat::Pen(color, 1.0f), path.GetPath());
}

void CPaintHelper::FillRect(HDC hdc, const RECT& rect, const std::wstring& color, int32_t radius, uint32_t corners) {
    FillRect(hdc, rect, ColorOf(color), radius, corners);
}

void CPaintHelper::FillRect(HDC hdc, const RECT& rect, const plat::Color& color1, const plat::Color& color2,
                            int32_t radius, uint32_t corners, plat::LinearGradientMode mode) {
    if (CVelourUIHelper::IsOnlyDrawText()) return;
    plat::Graphics g(hdc);
    plat::LinearGradientBrush brush(ToRect(rect), color1, color2, mode);
    brush.SetWrapMode(plat::WrapMode::TileFlipXY);
    if (radius <= 0) {
        g.FillRectangle(brush, ToRect(rect));
        return;
    }
    g.SetSmoothingMode(plat::SmoothingMode::HighQuality);
    g.FillPath(brush, CRoundRectPath(rect, radius, corners).GetPath());
}

void CPaintHelper::FillRect(HDC hdc, const RECT& rect, const std::wstring& color1, const std::wstring& color2,
                            int32_t radius, uint32_t corners, plat::LinearGradientMode mode) {
    FillRect(hdc, rect, ColorOf(color1), ColorOf(color2), radius, corners, mode);
}

void CPaintHelper::DrawTextW(HDC hdc, const RECT& rect, const std::wstring& text, const std::wstring& fontId,
                             const std::wstring& color, UINT format) {
    std::wstring id = color;
    // ID_COLOR_AUTO becomes ID_COLOR_TEXT over a light area of the DC and ID_COLOR_WHITE
    // otherwise; any other id is used as given.
    if (id == L"ID_COLOR_AUTO") id = CVelourUIHelper::IsLightArea(rect, hdc) ? L"ID_COLOR_TEXT" : L"ID_COLOR_WHITE";
    DrawTextW(hdc, rect, text, fontId, ColorOf(id), format);
}

void CPaintHelper::DrawTextW(HDC hdc, const RECT& rect, const std::wstring& text, const std::wstring& fontId,
                             const plat::Color& color, UINT format) {
    // IsLockDrawText suppresses text here, while the other drawing calls check IsOnlyDrawText.
    if (CVelourUIHelper::IsLockDrawText()) return;
    // The rect's midpoint is taken in 64 bits, e.g. rect 10..30 gives cx=20, and the pixel alpha
    // there is sampled.
    const int64_t cx = int64_t{rect.left} + (int64_t{rect.right} - rect.left) / 2;
    const int64_t cy = int64_t{rect.top} + (int64_t{rect.bottom} - rect.top) / 2;
    const BYTE alpha = CVelourUIHelper::GetPixelAlpha(static_cast<int32_t>(cx), static_cast<int32_t>(cy), hdc);
    // DT_NOPREFIX makes an ampersand print as itself instead of underlining the next character.
    format |= DT_NOPREFIX;
    // Alpha text is used when the window alpha or the sampled pixel alpha is below 250; when both
    // are 250 or above, the opaque path is taken.
    if (CVelourManager::GetInstance()->GetWindowAlpha() < 250 || alpha < 250) {
        CVelourUIHelper::DrawAlphaText(hdc, rect, text, fontId, color, format);
    } else {
        CVelourUIHelper::DrawOpaqueText(hdc, rect, text, fontId, color, format);
    }
}

}  // namespace UI
