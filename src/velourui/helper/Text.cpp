#include <algorithm>
#include <cstring>

#include "plat/color.h"
#include "velourui/FontManager.h"
#include "velourui/VelourUIHelper.h"

namespace UI {

namespace {

bool g_lockDrawText = false;
bool g_onlyDrawText = false;

// A memory DC with a cleared 32-bit bitmap of the size selected into it.
struct Surface {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ oldBitmap = nullptr;
    uint8_t* bits = nullptr;
    int32_t stride = 0;

    Surface(int32_t width, int32_t height) {
        dc = CreateCompatibleDC(nullptr);
        bitmap = CVelourUIHelper::CreateCompatibleBitmap(dc, width, height);
        plat::PixelBuffer pixels;
        if (dc == nullptr || bitmap == nullptr || !plat::GetBitmapPixels(bitmap, &pixels)) return;
        oldBitmap = SelectObject(dc, bitmap);
        bits = pixels.bits;
        stride = pixels.stride;
    }
    ~Surface() {
        if (oldBitmap != nullptr) SelectObject(dc, oldBitmap);
        if (bitmap != nullptr) DeleteObject(bitmap);
        if (dc != nullptr) DeleteDC(dc);
    }
    bool Ok() const { return bits != nullptr; }
    uint8_t* Pixel(int32_t x, int32_t y) const { return bits + size_t(y) * stride + size_t(x) * 4; }
};

// White text on opaque black: the blue byte of each pixel is the coverage.
bool DrawCoverage(Surface& s, int32_t width, int32_t height, const std::wstring& text, const std::wstring& fontId,
                  UINT format) {
    if (!s.Ok()) return false;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) std::memcpy(s.Pixel(x, y), "\0\0\0\xff", 4);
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
    return true;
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
    Surface s(width, height);
    if (!s.Ok()) return;
    DrawCoverage(s, width, height, text, fontId, format);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* p = s.Pixel(x, y);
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
    Surface copy(width, height);
    Surface mask(width, height);
    if (!copy.Ok() || !mask.Ok()) return;
    BitBlt(copy.dc, 0, 0, width, height, hdc, rect.left, rect.top, SRCCOPY);
    plat::PixelBuffer flushed;
    plat::GetDCPixels(copy.dc, &flushed);
    DrawCoverage(mask, width, height, text, fontId, format);
    // Text pixels take the colour by their coverage and become opaque, as do
    // pixels that were fully transparent (text drawn without alpha clears it).
    const uint32_t rgb[3] = {color.GetB(), color.GetG(), color.GetR()};
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* p = copy.Pixel(x, y);
            const uint32_t c = mask.Pixel(x, y)[0];
            if (c > 0) {
                for (int i = 0; i < 3; ++i) p[i] = static_cast<uint8_t>((rgb[i] * c + p[i] * (255 - c)) / 255);
                p[3] = 255;
            } else if (p[3] == 0) {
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
