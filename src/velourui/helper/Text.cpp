#include <algorithm>
#include <cstring>

#include "plat/color.h"
#include "velourui/FontManager.h"
#include "velourui/VelourUIHelper.h"

namespace UI {

namespace {

bool g_lockDrawText = false;
bool g_onlyDrawText = false;

// A memory DC with a 32-bit bitmap of at least the size asked for, kept for
// the run and reused, so drawing a text allocates no surface.
struct Surface {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ oldBitmap = nullptr;
    uint8_t* bits = nullptr;
    int32_t stride = 0;
    int32_t width = 0;
    int32_t height = 0;

    bool Ensure(int32_t w, int32_t h) {
        if (bits != nullptr && w <= width && h <= height) return true;
        Free();
        dc = CreateCompatibleDC(nullptr);
        bitmap = CVelourUIHelper::CreateCompatibleBitmap(dc, std::max(w, width), std::max(h, height));
        plat::PixelBuffer pixels;
        if (dc == nullptr || bitmap == nullptr || !plat::GetBitmapPixels(bitmap, &pixels)) {
            Free();
            return false;
        }
        oldBitmap = SelectObject(dc, bitmap);
        bits = pixels.bits;
        stride = pixels.stride;
        width = pixels.width;
        height = pixels.height;
        return true;
    }
    void Free() {
        if (oldBitmap != nullptr) SelectObject(dc, oldBitmap);
        if (bitmap != nullptr) DeleteObject(bitmap);
        if (dc != nullptr) DeleteDC(dc);
        *this = Surface();
    }
    uint8_t* Row(int32_t y) const { return bits + size_t(y) * stride; }
};

Surface& CopySurface() {
    static Surface* s = new Surface();
    return *s;
}
Surface& MaskSurface() {
    static Surface* s = new Surface();
    return *s;
}

// White text on opaque black in the top-left width x height of the surface:
// the blue byte of each pixel is the coverage.
void DrawCoverage(Surface& s, int32_t width, int32_t height, const std::wstring& text, const std::wstring& fontId,
                  UINT format) {
    for (int32_t y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(s.Row(y));
        std::fill(row, row + width, 0xFF000000u);
    }
    plat::MarkDirty(s.dc);
    HGDIOBJ oldFont = SelectObject(s.dc, CFontManager::GetInstance()->GetFont(fontId));
    SetTextColor(s.dc, RGB(255, 255, 255));
    SetBkMode(s.dc, TRANSPARENT);
    RECT rc{0, 0, width, height};
    DrawTextW(s.dc, text.c_str(), static_cast<int32_t>(text.size()), &rc, format);
    if (oldFont != nullptr) SelectObject(s.dc, oldFont);
    plat::PixelBuffer flushed;
    plat::GetDCPixels(s.dc, &flushed);  // finishes pending drawing
}

void BlendBack(HDC hdc, const RECT& rect, const Surface& s, int32_t width, int32_t height) {
    plat::MarkDirty(s.dc);
    BLENDFUNCTION blend;
    blend.BlendOp = AC_SRC_OVER;
    blend.SourceConstantAlpha = 255;
    blend.AlphaFormat = AC_SRC_ALPHA;
    AlphaBlend(hdc, rect.left, rect.top, width, height, s.dc, 0, 0, width, height, blend);
}

bool RectSize(const RECT& rect, int32_t& width, int32_t& height) {
    const int64_t w = int64_t{rect.right} - rect.left, h = int64_t{rect.bottom} - rect.top;
    if (w <= 0 || h <= 0 || w > 32767 || h > 32767) return false;
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
    return true;
}

}  // namespace

CSize CVelourUIHelper::MesureSize(const RECT& rect, const std::wstring& text, const std::wstring& fontId,
                                  BOOL multiLine) {
    HDC dc = CreateCompatibleDC(nullptr);
    CSize size;
    if (multiLine) {
        HGDIOBJ old = SelectObject(dc, CFontManager::GetInstance()->GetFont(fontId));
        RECT rc{rect.left, rect.top, rect.right, static_cast<LONG>(std::min<int64_t>(int64_t{rect.top} + 10000, INT32_MAX))};
        DrawTextW(dc, text.c_str(), static_cast<int32_t>(text.size()), &rc,
                  DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX);
        if (old != nullptr) SelectObject(dc, old);
        size = CSize(rc.right - rc.left, rc.bottom - rc.top);
    } else {
        size = CFontManager::GetInstance()->MeasureText(dc, text, fontId);
    }
    DeleteDC(dc);
    return size;
}

std::wstring CVelourUIHelper::MesureText(const RECT& rect, const std::wstring& text, const std::wstring& fontId,
                                         BOOL multiLine, int32_t tail) {
    if (rect.right <= rect.left || rect.bottom <= rect.top) return std::wstring();
    const size_t length = text.size();
    // A tail longer than the text keeps the whole text after the ellipsis.
    const size_t kept = static_cast<size_t>(std::clamp<int64_t>(tail, 0, static_cast<int64_t>(length)));
    const int64_t width = int64_t{rect.right} - rect.left, height = int64_t{rect.bottom} - rect.top;
    auto candidate = [&](size_t n) {
        return n == length ? text : text.substr(0, n) + L"..." + text.substr(length - kept);
    };
    auto overflows = [&](size_t n) {
        const CSize size = MesureSize(rect, candidate(n), fontId, multiLine);
        return multiLine ? size.cy > height : size.cx > width;
    };
    if (!overflows(length)) return text;
    size_t lo = 0, hi = length - kept;
    for (;;) {
        if (lo == hi) break;
        const size_t mid = (lo + hi) / 2;
        if (overflows(mid)) {
            hi = mid;
        } else {
            if (lo == mid) break;
            lo = mid;
        }
    }
    return text.substr(0, lo) + L"..." + text.substr(length - kept);
}

void CVelourUIHelper::DrawAlphaText(HDC hdc, const RECT& rect, const std::wstring& text, const std::wstring& fontId,
                                    const plat::Color& color, UINT format) {
    int32_t width, height;
    if (!RectSize(rect, width, height)) return;
    Surface& s = MaskSurface();
    if (!s.Ensure(width, height)) return;
    DrawCoverage(s, width, height, text, fontId, format);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = s.Row(y);
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* p = row + size_t(x) * 4;
            const uint32_t c = p[0];
            p[0] = static_cast<uint8_t>(color.GetB() * c >> 8);
            p[1] = static_cast<uint8_t>(color.GetG() * c >> 8);
            p[2] = static_cast<uint8_t>(color.GetR() * c >> 8);
            p[3] = static_cast<uint8_t>(c);
        }
    }
    BlendBack(hdc, rect, s, width, height);
}

void CVelourUIHelper::DrawOpaqueText(HDC hdc, const RECT& rect, const std::wstring& text, const std::wstring& fontId,
                                     const plat::Color& color, UINT format) {
    int32_t width, height;
    if (!RectSize(rect, width, height)) return;
    Surface& copy = CopySurface();
    Surface& mask = MaskSurface();
    if (!copy.Ensure(width, height) || !mask.Ensure(width, height)) return;
    BitBlt(copy.dc, 0, 0, width, height, hdc, rect.left, rect.top, SRCCOPY);
    plat::PixelBuffer flushed;
    plat::GetDCPixels(copy.dc, &flushed);
    DrawCoverage(mask, width, height, text, fontId, format);
    // Text pixels take the colour by their coverage and become opaque, as do
    // pixels that were fully transparent (text drawn without alpha clears it).
    const uint32_t rgb[3] = {color.GetB(), color.GetG(), color.GetR()};
    const uint32_t solid = 0xFF000000u | rgb[2] << 16 | rgb[1] << 8 | rgb[0];
    for (int32_t y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(copy.Row(y));
        const uint8_t* coverage = mask.Row(y);
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t c = coverage[size_t(x) * 4];
            if (c == 0) {
                if ((row[x] >> 24) == 0) row[x] |= 0xFF000000u;
            } else if (c == 255) {
                row[x] = solid;
            } else {
                auto* p = reinterpret_cast<uint8_t*>(row + x);
                for (int i = 0; i < 3; ++i) p[i] = static_cast<uint8_t>((rgb[i] * c + p[i] * (255 - c)) / 255);
                p[3] = 255;
            }
        }
    }
    BlendBack(hdc, rect, copy, width, height);
}

void CVelourUIHelper::LockDrawText(BOOL lock) { g_lockDrawText = lock != FALSE; }
BOOL CVelourUIHelper::IsLockDrawText() { return g_lockDrawText; }
void CVelourUIHelper::OnlyDrawText(BOOL only) { g_onlyDrawText = only != FALSE; }
BOOL CVelourUIHelper::IsOnlyDrawText() { return g_onlyDrawText; }

}  // namespace UI
